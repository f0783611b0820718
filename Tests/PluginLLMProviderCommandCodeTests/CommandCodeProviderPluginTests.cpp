/*
 * Boots the CommandCode plugin inside a real kernel and checks what it registers, requests, stores
 * and logs. The fixture writes a host settings file that sends the goatplan provider to a loopback
 * server, then boot() registers the chosen services, starts the kernel and drives the manual clock
 * until no timer is left. By the time boot() returns, the refresh and its retries are over, so
 * tests queue their server replies before calling it. The cases cover a good refresh, a failing
 * server, a kernel without storage and one without a manager.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "FakeHttpServer/FakeHttpServer.hpp"
#include "KernelCore/KernelCoreContainer.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Defaults/UserDefaults.hpp"
#include "Platform/Log/LogSettings.hpp"
#include "Platform/Log/LogSink.hpp"
#include "PluginLLMProviderCommandCode/CommandCodeProviderPlugin.hpp"
#include "PluginLLMProviderCommandCode/GoatPlanProvider.hpp"
#include "PluginLLMProviders/ProviderHostSettings.hpp"
#include "ProviderLLMManager/LLMManagerUserDefaults.hpp"
#include "ProviderLLMManager/RoutingLLMManager.hpp"
#include "ProviderStorage/DefaultStorageProvider.hpp"
#include "Support/TestEnvironment.hpp"

namespace {

namespace fs = std::filesystem;
using kivo::kernel_core::KernelCoreContainer;
using kivo::platform::log::Record;
using kivo::plugin_llm_provider_command_code::CommandCodeProviderPlugin;
using kivo::plugin_llm_provider_command_code::GoatPlanProvider;
using kivo::plugin_llm_providers::ProviderHostSettings;
using kivo::test::Reply;
using namespace kivo::provider_llm_manager;

// A manager that counts the refreshed-list notices.
class CountingManager final : public RoutingLLMManager {
 public:
  // The logger is a function-local static, so it can be used here before the base class is built,
  // and the reference handed over stays valid until the process ends.
  CountingManager() : RoutingLLMManager(LogIdentity{logger(), [] { return std::string(); }}) {}
  // Keeps repeats, so comparing notices with a one-element list checks both the id and that it
  // came once. The base call keeps the normal behaviour.
  void notifyModelsRefreshed(const std::string& providerID) override {
    notices.push_back(providerID);
    RoutingLLMManager::notifyModelsRefreshed(providerID);
  }
  std::vector<std::string> notices;

 private:
  static const kivo::platform::log::Logger& logger() {
    static const kivo::platform::log::Logger instance("com.vorlane.kivo.tests.counting-manager", "manager");
    return instance;
  }
};

class CommandCodeProviderPluginTest : public ::testing::Test {
 protected:
  kivo::platform::async::ScopedMainActor mainActor;
  kivo::test::FakeHttpServer server;
  fs::path root = kivo::test::makeTempDirectory("commandcode");
  std::shared_ptr<kivo::platform::defaults::UserDefaults> defaults =
      std::make_shared<kivo::platform::defaults::UserDefaults>("commandcode-plugin-test", root / "defaults.plist");
  std::shared_ptr<KernelCoreContainer> kernel = std::make_shared<KernelCoreContainer>();
  std::shared_ptr<CountingManager> manager;
  std::vector<Record> records;
  // Two sources feed the records: lines under the plugin's own subsystem, and those of the local
  // store, which are matched by category.
  kivo::platform::log::SinkToken sink = kivo::platform::log::addSink([this](const Record& record) {
    if (record.subsystem == CommandCodeProviderPlugin::pluginID ||
        record.category == "plugin.commandcode.local-store") {
      records.push_back(record);
    }
  });

  // The defaults are in place before the manager is built, and the settings file before any boot,
  // so the provider takes the server's address when the plugin creates it.
  CommandCodeProviderPluginTest() {
    LLMManagerUserDefaults::setStore(defaults);
    manager = std::make_shared<CountingManager>();
    const auto file = *ProviderHostSettings::defaultFile();
    fs::create_directories(file.parent_path());
    std::ofstream(file) << R"({"goatplan": ")" << server.url("") << R"("})";
  }
  // The settings file lies at the default location, not at a path the fixture chose, so it has to
  // be removed by hand or the next test would read a dead address.
  ~CommandCodeProviderPluginTest() override {
    fs::remove(*ProviderHostSettings::defaultFile());
    LLMManagerUserDefaults::setStore(nullptr);
  }

  // Services must be registered before the start, since the plugin looks for them while it boots.
  // Leaving one out is how a test plays a kernel without it.
  void boot(bool withManager, bool withStorage) {
    if (withManager) kernel->registerProvider<LLMManaging>(manager);
    if (withStorage) {
      kernel->registerProvider<kivo::provider_storage::StorageProviding>(
          std::make_shared<kivo::provider_storage::DefaultStorageProvider>(root / "data"));
    }
    kernel->start({std::make_shared<CommandCodeProviderPlugin>()});
    mainActor.runUntilIdle();
    // Taken once the start has settled but before the clock moves, which separates requests made
    // during boot from those a timer sets off. The loop after it then fires the timers one by one,
    // with the work each releases, until none is left.
    requestsAtBoot = server.requestCount();
    while (mainActor.executor().advanceToNextTimer()) mainActor.runUntilIdle();
  }
  std::size_t requestsAtBoot = 0;

  // Null when no provider has that id or it is of another type, so tests assert on it before using
  // it.
  std::shared_ptr<GoatPlanProvider> goatPlan() const {
    return std::dynamic_pointer_cast<GoatPlanProvider>(manager->provider("goatplan"));
  }
};

TEST_F(CommandCodeProviderPluginTest, BootRegistersTheProviderAndOneRefreshFillsTheCache) {
  server.enqueue(Reply::status(200).body(R"({"data":[{"id":"fresh/model","name":"Fresh"}]})"));
  boot(true, true);
  ASSERT_EQ(manager->allProviders().size(), 1u);
  ASSERT_TRUE(goatPlan());
  EXPECT_EQ(manager->notices, std::vector<std::string>{"goatplan"});
  EXPECT_EQ(requestsAtBoot, 0u);  // the refresh waits until the start is over
  EXPECT_EQ(server.requestCount(), 1u);
  // An id the built-in catalogue lacks is appended after it, so it shows up last.
  EXPECT_EQ(goatPlan()->models().back().id, "fresh/model");
  const fs::path directory = root / "data" / CommandCodeProviderPlugin::pluginID;
  EXPECT_TRUE(fs::exists(directory / "models.json"));
  EXPECT_EQ(goatPlan()->userModelsStore()->fileURL(), directory / "custom-models.json");
  EXPECT_TRUE(records.empty());

  const CommandCodeProviderPlugin plugin;
  EXPECT_EQ(plugin.order(), 100);
  EXPECT_EQ(plugin.metadata().name, "CommandCode 供应商");
  EXPECT_EQ(plugin.metadata().description, "注册 GoatPlan 供应商到 LLM 管理器。");
}

TEST_F(CommandCodeProviderPluginTest, AFailedRefreshLogsOnceAtDebugLevelAndNotifiesNothing) {
  struct DebugLevel {
    // Read by the member initialiser, which runs before the constructor body changes the level.
    // The destructor puts it back even when a failed ASSERT leaves the test early.
    std::optional<kivo::platform::log::Level> previous = kivo::platform::log::minimumLevel();
    DebugLevel() { kivo::platform::log::setMinimumLevel(kivo::platform::log::Level::debug); }
    ~DebugLevel() { kivo::platform::log::setMinimumLevel(previous); }
  } debugLevel;
  // A handler answers each request, whereas a queued reply serves one; the retries need the same
  // failure again.
  server.setHandler([](const auto&) { return Reply::status(500).body("down"); });
  boot(true, true);
  ASSERT_TRUE(goatPlan());
  EXPECT_TRUE(manager->notices.empty());
  // The first attempt and two retries all fail, yet they end in a single log line and no notice.
  EXPECT_EQ(server.requestCount(), 3u);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, kivo::platform::log::Level::debug);
  EXPECT_EQ(records[0].category, "CommandCode");
  EXPECT_TRUE(
      records[0].text.ends_with("🔌 CommandCodeProviderPlugin   | model refresh failed ➡️ falling back to cache"))
      << records[0].text;
  // The bare catalogue has 69 rows; a refresh that had added a model would make it 70.
  EXPECT_EQ(goatPlan()->models().size(), 69u);
}

TEST_F(CommandCodeProviderPluginTest, WithoutStorageTheListStillRefreshesInMemory) {
  server.enqueue(Reply::status(200).body(R"({"data":[{"id":"fresh/model"}]})"));
  boot(true, false);
  ASSERT_TRUE(goatPlan());
  EXPECT_EQ(manager->notices, std::vector<std::string>{"goatplan"});
  EXPECT_FALSE(goatPlan()->modelListCache()->snapshotFileURL());
  // The cache holds just the remote list, so its first entry is the fresh model, unlike models(),
  // which begins with the catalogue.
  EXPECT_EQ(goatPlan()->modelListCache()->loadModels()->models.at(0).id, "fresh/model");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(records[0].text.ends_with("storage is nil; model list cache stays in-memory only")) << records[0].text;
}

TEST_F(CommandCodeProviderPluginTest, WithoutAManagerNothingIsMadeAndNothingIsSent) {
  // The fixture has built a manager, but it stays unregistered, so the plugin cannot find it. It
  // then logs one error and sends nothing, even after all timers have run.
  boot(false, true);
  EXPECT_EQ(server.requestCount(), 0u);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, kivo::platform::log::Level::error);
  EXPECT_TRUE(
      records[0].text.ends_with("🔌 CommandCodeProviderPlugin   | Failed to resolve LLMProviderManagerProviding from "
                                "kernel ➡️ manager is nil"))
      << records[0].text;
}

}  // namespace
