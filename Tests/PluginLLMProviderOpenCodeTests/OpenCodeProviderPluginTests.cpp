/*
 * Boots a kernel with the OpenCode plugin and checks what it registers with the model manager,
 * where user models are stored, which host is used and what is logged when something is wrong. The
 * fixture supplies temporary defaults, a manager and a log sink, and each test chooses through
 * boot which services the kernel offers. Host overrides come from a file, so a test that needs one
 * writes it before it boots. That file and the defaults store outlive a single fixture, which is
 * why the destructor resets both.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "KernelCore/KernelCoreContainer.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Defaults/UserDefaults.hpp"
#include "Platform/Log/LogSink.hpp"
#include "PluginLLMProviderOpenCode/GoProvider.hpp"
#include "PluginLLMProviderOpenCode/OpenCodeProviderPlugin.hpp"
#include "PluginLLMProviderOpenCode/ZenProvider.hpp"
#include "PluginLLMProviders/ProviderHostSettings.hpp"
#include "ProviderLLMManager/DefaultLLMManager.hpp"
#include "ProviderLLMManager/LLMManagerUserDefaults.hpp"
#include "ProviderStorage/DefaultStorageProvider.hpp"
#include "Support/TestEnvironment.hpp"

namespace {

namespace fs = std::filesystem;
using kivo::kernel_core::KernelCoreContainer;
using kivo::platform::log::Record;
using kivo::plugin_llm_provider_open_code::GoProvider;
using kivo::plugin_llm_provider_open_code::OpenCodeProviderPlugin;
using kivo::plugin_llm_providers::ProviderHostSettings;
using namespace kivo::provider_llm_manager;

class OpenCodeProviderPluginTest : public ::testing::Test {
 protected:
  // Declared first so that it is created before the other members and destroyed after them.
  kivo::platform::async::ScopedMainActor mainActor;
  fs::path root = kivo::test::makeTempDirectory("opencode");
  std::shared_ptr<kivo::platform::defaults::UserDefaults> defaults =
      std::make_shared<kivo::platform::defaults::UserDefaults>("opencode-plugin-test", root / "defaults.plist");
  std::shared_ptr<KernelCoreContainer> kernel = std::make_shared<KernelCoreContainer>();
  std::shared_ptr<DefaultLLMManager> manager;
  // Must stay above the sink, whose callback writes to it: members are destroyed in reverse order,
  // so the sink goes first.
  std::vector<Record> records;
  kivo::platform::log::SinkToken sink = kivo::platform::log::addSink([this](const Record& record) {
    if (record.subsystem == OpenCodeProviderPlugin::pluginID) records.push_back(record);
  });

  // The temporary store is set before the manager is made, so the manager is not built on other
  // defaults.
  OpenCodeProviderPluginTest() {
    LLMManagerUserDefaults::setStore(defaults);
    manager = std::make_shared<DefaultLLMManager>();
  }
  ~OpenCodeProviderPluginTest() override {
    // Removing a file that does not exist is no error, so tests that wrote no hosts need no check
    // here.
    fs::remove(*ProviderHostSettings::defaultFile());
    LLMManagerUserDefaults::setStore(nullptr);
  }

  // Services are registered before start, where the plugin looks for them. A manager left out
  // still exists in the fixture, so a test can check that it stayed empty.
  void boot(bool withManager, bool withStorage) {
    if (withManager) kernel->registerProvider<LLMManaging>(manager);
    if (withStorage) {
      kernel->registerProvider<kivo::provider_storage::StorageProviding>(
          std::make_shared<kivo::provider_storage::DefaultStorageProvider>(root / "data"));
    }
    kernel->start({std::make_shared<OpenCodeProviderPlugin>()});
  }

  // Null if nothing is registered under this ID or if the provider has another type.
  std::shared_ptr<GoProvider> go() const {
    return std::dynamic_pointer_cast<GoProvider>(manager->provider("opencode-go"));
  }

  static void writeHosts(const std::string& json) {
    const auto file = *ProviderHostSettings::defaultFile();
    // An output stream creates the file but not its missing folders.
    fs::create_directories(file.parent_path());
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // boot runs.
    std::ofstream(file) << json;
  }
};

TEST_F(OpenCodeProviderPluginTest, BootRegistersOnlyTheGoProviderWithItsUserModelsInThePluginsDirectory) {
  boot(true, true);
  ASSERT_EQ(manager->allProviders().size(), 1u);
  ASSERT_TRUE(go());
  EXPECT_FALSE(manager->provider("opencode-zen"));
  EXPECT_TRUE(records.empty());

  const auto info = go()->providerInfo();
  EXPECT_EQ(info.displayName, "OpenCode Go");
  EXPECT_EQ(info.defaultModel, "deepseek-v4-flash");
  EXPECT_EQ(info.apiKeyStorageKey, "Halverd_ApiKey_OpenCodeGo");
  EXPECT_EQ(info.websiteURL, "https://opencode.ai/docs/zh-cn/go/");
  ASSERT_EQ(info.models.size(), 22u);
  // Equal sizes, together with the lookup of each model below, show that the model list and the
  // table of kinds cover the same IDs.
  EXPECT_EQ(GoProvider::modelKinds().size(), 22u);
  for (const auto& model : info.models) {
    EXPECT_TRUE(GoProvider::modelKinds().contains(model.id)) << model.id;
    EXPECT_TRUE(model.supportsTools && model.supportsStreaming && !model.supportsVision) << model.id;
  }
  EXPECT_EQ(info.models[4].id, "glm-5.1");
  EXPECT_EQ(info.models[4].contextWindowSize, 202752);
  EXPECT_EQ(go()->apiOrigin(), "https://opencode.ai");
  EXPECT_EQ(go()->userModelsStore()->fileURL(),
            root / "data" / "com.vorlane.kivo.plugin.llm-provider.opencode" / "custom-models.json");

  const OpenCodeProviderPlugin plugin;
  EXPECT_EQ(plugin.order(), 100);
  EXPECT_EQ(plugin.metadata().name, "OpenCode 供应商");
  EXPECT_EQ(plugin.metadata().description, "注册 GoProvider 和 ZenProvider 到 LLM 管理器。");

  // Built by hand because the boot above registers no such provider; it works without a service as
  // long as just its fixed properties are read.
  const kivo::plugin_llm_provider_open_code::ZenProvider zen(nullptr, "custom-models.json");
  EXPECT_EQ(zen.id(), "opencode-zen");
  EXPECT_TRUE(zen.models().empty());
  EXPECT_FALSE(zen.openAICompatibleConfiguration());
}

TEST_F(OpenCodeProviderPluginTest, WithoutAManagerItLogsOnceAndMakesNothing) {
  boot(false, true);
  EXPECT_TRUE(manager->allProviders().empty());
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, kivo::platform::log::Level::error);
  EXPECT_EQ(records[0].category, "OpenCodeProvider");
  // Comparing just the end of the text leaves the log free to put a prefix before it.
  EXPECT_TRUE(
      records[0].text.ends_with("🔌 OpenCodeProviderPlugin      | Failed to resolve LLMProviderManagerProviding from "
                                "kernel ➡️ manager is nil"))
      << records[0].text;
}

// Missing storage is not fatal, unlike a missing manager: the provider is still registered, and
// its store simply has no file.
TEST_F(OpenCodeProviderPluginTest, WithoutStorageTheProviderKeepsItsUserModelsInMemory) {
  boot(true, false);
  ASSERT_TRUE(go());
  EXPECT_FALSE(go()->userModelsStore()->fileURL());
}

TEST_F(OpenCodeProviderPluginTest, TheHostComesFromTheProviderHostsFile) {
  writeHosts(R"({"opencode-go": "http://127.0.0.1:8123/"})");
  boot(true, true);
  // The trailing slash is dropped, so a path that begins with a slash can be appended without
  // doubling it.
  EXPECT_EQ(go()->apiOrigin(), "http://127.0.0.1:8123");
}

// The loopback test above shows that plain http is accepted there. For another host the entry is
// ignored, the built-in origin stays in use and one record names the provider.
TEST_F(OpenCodeProviderPluginTest, APlainHttpHostBeyondLoopbackIsRefused) {
  writeHosts(R"({"opencode-go": "http://example.com"})");
  boot(true, true);
  EXPECT_EQ(go()->apiOrigin(), "https://opencode.ai");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_NE(records[0].text.find("Ignoring the host of provider opencode-go"), std::string::npos) << records[0].text;
}

}  // namespace
