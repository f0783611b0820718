#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "FakeHttpServer/FakeHttpServer.hpp"
#include "KernelCore/KernelCoreContainer.hpp"
#include "KitKeychainTests/FakeKeychainBackend.hpp"
#include "KitLLM/Keys/VendorAPIKeyTools.hpp"
#include "KitUserModels/UserModelEditableProvider.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Defaults/UserDefaults.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Log/LogSink.hpp"
#include "Platform/Paths/StandardDirectories.hpp"
#include "PluginLLMProviders/CloudProviderPlugin.hpp"
#include "PluginLLMProviders/ProviderHostSettings.hpp"
#include "ProviderLLMManager/DefaultLLMManager.hpp"
#include "ProviderLLMManager/LLMManagerUserDefaults.hpp"
#include "ProviderLLMManager/RoutingLLMManager.hpp"
#include "ProviderStorage/DefaultStorageProvider.hpp"
#include "Support/TestEnvironment.hpp"

namespace {

namespace fs = std::filesystem;
using kivo::kernel_core::KernelCoreContainer;
using kivo::kit_llm::LLMMessage;
using kivo::kit_llm::LLMRequest;
using kivo::kit_llm::VendorAPIKeyTools;
using kivo::kit_user_models::UserModelEditableProvider;
using kivo::platform::async::ScopedMainActor;
using kivo::platform::log::Record;
using namespace kivo::plugin_llm_providers;
using namespace kivo::provider_llm_manager;

// The default storage, counting the plugins that ask for their data directory.
class CountingStorage final : public kivo::provider_storage::StorageProviding {
 public:
  explicit CountingStorage(const fs::path& root) : inner_(root) {}
  fs::path dataRootDirectory() const override { return inner_.dataRootDirectory(); }
  fs::path directory(const std::string& name) override {
    ++requests;
    return inner_.directory(name);
  }
  fs::path coreDirectory() override { return inner_.coreDirectory(); }
  int requests = 0;

 private:
  kivo::provider_storage::DefaultStorageProvider inner_;
};

// A manager that refuses the registration of some provider ids.
class RefusingManager final : public RoutingLLMManager {
 public:
  explicit RefusingManager(std::set<std::string> refused)
      : RoutingLLMManager(LogIdentity{logger(), [] { return std::string(); }}), refused_(std::move(refused)) {}
  void registerProvider(ProviderPtr provider) override {
    if (refused_.contains(provider->id())) throw std::runtime_error("refused");
    RoutingLLMManager::registerProvider(std::move(provider));
  }

 private:
  static const kivo::platform::log::Logger& logger() {
    static const kivo::platform::log::Logger instance("com.vorlane.kivo.tests.refusing-manager", "manager");
    return instance;
  }
  std::set<std::string> refused_;
};

class CloudProviderPluginTest : public ::testing::Test {
 protected:
  ScopedMainActor mainActor;
  fs::path root = kivo::test::makeTempDirectory("providers");
  std::shared_ptr<kivo::platform::defaults::UserDefaults> defaults =
      std::make_shared<kivo::platform::defaults::UserDefaults>("cloud-provider-test", root / "defaults.plist");
  std::shared_ptr<kivo::test::FakeKeychainBackend> keychain = std::make_shared<kivo::test::FakeKeychainBackend>();
  VendorAPIKeyTools::ScopedEnvironment keys{{
      [this](bool) -> std::shared_ptr<kivo::kit_keychain::KeychainBackend> { return keychain; },
      defaults,
      [](std::uint64_t) {},
      [] { return kivo::platform::foundation::Date::now(); },
  }};
  std::shared_ptr<KernelCoreContainer> kernel = std::make_shared<KernelCoreContainer>();
  std::shared_ptr<CountingStorage> storage = std::make_shared<CountingStorage>(root / "data");
  std::shared_ptr<DefaultLLMManager> manager;
  std::vector<Record> records;
  kivo::platform::log::SinkToken sink = kivo::platform::log::addSink([this](const Record& record) {
    if (record.subsystem.starts_with("com.vorlane.kivo.plugin.llm-provider.") ||
        record.subsystem == "com.vorlane.kit.user-models") {
      records.push_back(record);
    }
  });

  CloudProviderPluginTest() {
    LLMManagerUserDefaults::setStore(defaults);
    manager = std::make_shared<DefaultLLMManager>();
  }
  ~CloudProviderPluginTest() override {
    fs::remove(*ProviderHostSettings::defaultFile());
    LLMManagerUserDefaults::setStore(nullptr);
  }

  void withServices(bool withManager, bool withStorage) {
    if (withManager) kernel->registerProvider<LLMManaging>(manager);
    if (withStorage) kernel->registerProvider<kivo::provider_storage::StorageProviding>(storage);
  }

  std::vector<std::string> registeredIDs() const {
    std::vector<std::string> ids;
    for (const auto& provider : manager->allProviders()) ids.push_back(provider->id());
    return ids;
  }

  template <class Provider = UserModelEditableProvider>
  std::shared_ptr<Provider> provider(const std::string& id) const {
    return std::dynamic_pointer_cast<Provider>(manager->provider(id));
  }

  static void writeHosts(const std::string& json) {
    const auto file = *ProviderHostSettings::defaultFile();
    fs::create_directories(file.parent_path());
    std::ofstream(file) << json;
  }
};

TEST_F(CloudProviderPluginTest, ProvidersRegisterInStartOrderWithTheirUserModelsInThePluginsDirectory) {
  withServices(true, true);
  kernel->start(CloudProviderPlugin::makeAll());

  EXPECT_EQ(registeredIDs(), (std::vector<std::string>{"aliyun",
                                                       "aliyun-tokenplan",
                                                       "anthropic",
                                                       "deepseek",
                                                       "kimi-code-openai",
                                                       "openai",
                                                       "openrouter",
                                                       "stepfun",
                                                       "stepfun-platform",
                                                       "tencent",
                                                       "xiaomi",
                                                       "xiaomi-api",
                                                       "zhipu-api",
                                                       "zhipu",
                                                       "airouter",
                                                       "feifeimiao",
                                                       "flymux",
                                                       "happycode",
                                                       "hyperapi",
                                                       "lpgpt",
                                                       "megallm",
                                                       "sublyx",
                                                       "xybbz"}));
  EXPECT_EQ(storage->requests, 18);  // all but the OpenAI plugin, whose provider keeps no user models
  EXPECT_TRUE(records.empty());

  const kivo::kit_llm::LLMModelInfo mine("mine", std::nullopt, 8192, std::nullopt, std::nullopt, true, false, true,
                                         false, std::nullopt);
  provider("aliyun")->saveUserModel(mine);
  provider("aliyun-tokenplan")->saveUserModel(mine);
  const fs::path directory = root / "data" / "com.vorlane.kivo.plugin.llm-provider.aliyun";
  EXPECT_TRUE(fs::exists(directory / "custom-models.json"));
  EXPECT_TRUE(fs::exists(directory / "custom-models-tokenplan.json"));
  EXPECT_EQ(provider("aliyun")->models().back().id, "mine");
  EXPECT_EQ(provider("anthropic")->userModelsStore()->fileURL(),
            root / "data" / "com.vorlane.kivo.plugin.llm-provider.anthropic" / "custom-models.json");
}

TEST_F(CloudProviderPluginTest, WithoutAManagerEachPluginLogsOneErrorAndMakesNothing) {
  withServices(false, true);
  kernel->start(CloudProviderPlugin::makeAll());

  ASSERT_EQ(records.size(), cloudProviderCatalogue().size());
  std::set<std::string> loggedBy;
  for (const auto& record : records) {
    const auto plugin = std::find_if(cloudProviderCatalogue().begin(), cloudProviderCatalogue().end(),
                                     [&](const auto& row) { return row.pluginID() == record.subsystem; });
    ASSERT_NE(plugin, cloudProviderCatalogue().end()) << record.subsystem;
    loggedBy.insert(record.subsystem);
    EXPECT_EQ(record.level, kivo::platform::log::Level::error);
    EXPECT_EQ(record.category, plugin->name);
    if (!plugin->emoji) {
      EXPECT_EQ(record.text, "Failed to resolve LLMProviderManagerProviding from kernel (manager is nil)");
      continue;
    }
    const std::string author = std::string(plugin->name) + "ProviderPlugin";
    const std::string expected = std::string(*plugin->emoji) + " " + author + std::string(27 - author.size(), ' ') +
                                 " | Failed to resolve LLMProviderManagerProviding from kernel ➡️ manager is nil";
    EXPECT_TRUE(record.text.ends_with(expected)) << record.text;
  }
  EXPECT_EQ(loggedBy.size(), records.size());
  EXPECT_EQ(storage->requests, 0);
  EXPECT_TRUE(manager->allProviders().empty());
}

TEST_F(CloudProviderPluginTest, WithoutStorageProvidersWorkAndKeepUserModelsInMemory) {
  withServices(true, false);
  kernel->start(CloudProviderPlugin::makeAll());

  EXPECT_EQ(manager->allProviders().size(), 23u);
  const kivo::kit_llm::LLMModelInfo mine("mine", std::nullopt, 8192, std::nullopt, std::nullopt, true, false, true,
                                         false, std::nullopt);
  provider("deepseek")->saveUserModel(mine);
  EXPECT_EQ(provider("deepseek")->models().back().id, "mine");
  EXPECT_FALSE(provider("deepseek")->userModelsStore()->fileURL());
  EXPECT_EQ(records.size(), 22u);  // the user-models store's line, once per provider with user models
  for (const auto& record : records) {
    EXPECT_TRUE(record.text.ends_with("plugin data directory unavailable; user models stay in-memory only"))
        << record.text;
  }
}

TEST_F(CloudProviderPluginTest, ARefusedRegistrationLeavesTheOtherProvidersOfThePluginRegistered) {
  auto refusing = std::make_shared<RefusingManager>(std::set<std::string>{"stepfun", "xiaomi"});
  kernel->registerProvider<LLMManaging>(refusing);
  withServices(false, true);
  kernel->start(CloudProviderPlugin::makeAll());

  EXPECT_FALSE(refusing->provider("stepfun"));
  EXPECT_TRUE(refusing->provider("stepfun-platform"));
  EXPECT_FALSE(refusing->provider("xiaomi"));
  EXPECT_TRUE(refusing->provider("xiaomi-api"));
  EXPECT_EQ(refusing->allProviders().size(), 21u);
  EXPECT_TRUE(records.empty());
}

TEST_F(CloudProviderPluginTest, ARequestWithoutAModelGoesToTheConfiguredHostWithTheDefaultModel) {
  kivo::test::FakeHttpServer server;
  const std::string host = "http://127.0.0.1:" + std::to_string(server.port());
  writeHosts(R"({"anthropic": ")" + host + R"(/", "deepseek": ")" + host + R"("})");
  keychain->put(VendorAPIKeyTools::serviceName(), "Halverd_ApiKey_Anthropic", "anthropic-key");
  keychain->put(VendorAPIKeyTools::serviceName(), "Halverd_ApiKey_DeepSeek", "deepseek-key");
  withServices(true, true);
  kernel->start(CloudProviderPlugin::makeAll());

  const struct {
    const char* provider;
    const char* answer;
    const char* path;
    const char* keyHeader;
    const char* keyValue;
    const char* model;
  } cases[] = {
      {"anthropic",
       R"({"id":"m","type":"message","role":"assistant","content":[{"type":"text","text":"hi"}],)"
       R"("stop_reason":"end_turn","usage":{"input_tokens":1,"output_tokens":1}})",
       "/v1/messages", "x-api-key", "anthropic-key", "claude-sonnet-4-6"},
      {"deepseek",
       R"({"id":"c","choices":[{"index":0,"message":{"role":"assistant","content":"hi"},"finish_reason":"stop"}]})",
       "/v1/chat/completions", "authorization", "Bearer deepseek-key", "deepseek-flash"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.provider);
    server.enqueue(kivo::test::Reply::status(200).header("Content-Type", "application/json").body(c.answer));
    LLMRequest request;
    LLMMessage hello;
    hello.content = "hello";
    request.messages = {hello};
    auto handle = kivo::platform::async::spawn(provider(c.provider)->send(request));
    while (!handle.isFinished()) mainActor.runUntilIdle();
    EXPECT_EQ(handle.result().content, "hi");

    ASSERT_EQ(server.requestCount(), i + 1);
    const auto sent = server.requests()[i];
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.target, c.path);
    EXPECT_EQ(sent.header(c.keyHeader), c.keyValue);
    const auto body = kivo::platform::json::parse(sent.body);
    EXPECT_EQ(body.at("model"), c.model);
    if (std::string(c.provider) == "anthropic") {
      EXPECT_EQ(sent.header("anthropic-version"), "2023-06-01");
      EXPECT_EQ(body.at("max_tokens"), 8192);
    }
  }
}

TEST_F(CloudProviderPluginTest, TheSleeperWaitsAtMostAMinuteForAnEndlessDelay) {
  auto sleep = CloudProviderPlugin::retrySleeper();
  auto handle = kivo::platform::async::spawn(sleep(INFINITY));
  mainActor.runUntilIdle();
  EXPECT_FALSE(handle.isFinished());
  mainActor.advance(std::chrono::seconds(59));
  mainActor.runUntilIdle();
  EXPECT_FALSE(handle.isFinished());
  mainActor.advance(std::chrono::seconds(1));
  mainActor.runUntilIdle();
  EXPECT_TRUE(handle.isFinished());
}

}  // namespace
