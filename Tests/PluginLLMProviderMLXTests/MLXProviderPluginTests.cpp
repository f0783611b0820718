/*
 * Checks the plugin's start and stop inside a kernel, its data migration, its settings file, and
 * the provider base class over a fake engine. The plugin tests boot a kernel with or without the
 * manager and storage services, then look at the registered providers, the shared download manager
 * and the captured log lines. The migration tests call the plugin directly on folders they
 * prepare. Several settings used here belong to the whole process, so the fixture sets them on
 * construction and undoes them on destruction.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "KernelCore/KernelCoreContainer.hpp"
#include "KernelCore/PluginDataMigrationContext.hpp"
#include "Platform/Defaults/PropertyList.hpp"
#include "Platform/Defaults/UserDefaults.hpp"
#include "Platform/Log/LogSink.hpp"
#include "PluginLLMProviderMLX/MLXModelPaths.hpp"
#include "PluginLLMProviderMLX/MLXProviderError.hpp"
#include "PluginLLMProviderMLX/MLXProviderPlugin.hpp"
#include "PluginLLMProviders/ProviderHostSettings.hpp"
#include "ProviderLLMManager/LLMManagerUserDefaults.hpp"
#include "ProviderLLMManager/RoutingLLMManager.hpp"
#include "ProviderStorage/DefaultStorageProvider.hpp"
#include "MLXRuntimeFixture.hpp"

namespace kivo::plugin_llm_provider_mlx {
namespace {

namespace fs = std::filesystem;
namespace defaults = platform::defaults;
using kit_llm::MessageRole;
using provider_llm_manager::LLMManaging;
using test_support::message;
using Strings = std::vector<std::string>;

// Compared with `==` against the manager's list, so the order of registration is checked as well
// as the set of ids.
const Strings familyIDs{"mlx-qwen",   "mlx-llama",     "mlx-mistral", "mlx-gemma4", "mlx-deepseek", "mlx-coder",
                        "mlx-microsoft", "mlx-gptoss", "mlx-glm",     "mlx-ornith", "mlx-nemotron"};

class TestManager final : public provider_llm_manager::RoutingLLMManager {
 public:
  TestManager() : RoutingLLMManager(LogIdentity{logger(), [] { return std::string(); }}) {}

 private:
  static const platform::log::Logger& logger() {
    // A function-local static lives until the process ends, so the reference handed to the base
    // class stays valid for every manager built here.
    static const platform::log::Logger instance("com.vorlane.kivo.tests.mlx-manager", "manager");
    return instance;
  }
};

class MLXProviderPluginTests : public ::testing::Test {
 protected:
  // Sends the manager's defaults to a file in the temporary folder and fixes the memory size at 16
  // << 30 = 17,179,869,184 bytes, so results do not depend on the machine running the test.
  MLXProviderPluginTests() {
    provider_llm_manager::LLMManagerUserDefaults::setStore(
        std::make_shared<defaults::UserDefaults>("mlx-plugin-test", root / "defaults.plist"));
    MLXProviderCatalog::overridePhysicalMemoryBytes(std::uint64_t{16} << 30);
  }
  // The host settings file, the defaults store and the memory override outlive the fixture object.
  // Left in place, they would change what a later test in the same process sees.
  ~MLXProviderPluginTests() override {
    if (const auto file = plugin_llm_providers::ProviderHostSettings::defaultFile()) fs::remove(*file);
    provider_llm_manager::LLMManagerUserDefaults::setStore(nullptr);
    MLXProviderCatalog::overridePhysicalMemoryBytes(std::nullopt);
  }

  // Services must be registered before `start`, because the plugin looks for them while it boots.
  // Running the main actor until idle lets work queued by the boot finish before a test checks
  // anything.
  void boot(bool withManager, bool withStorage) {
    if (withManager) kernel->registerProvider<LLMManaging>(manager);
    if (withStorage) {
      kernel->registerProvider<provider_storage::StorageProviding>(
          std::make_shared<provider_storage::DefaultStorageProvider>(root / "data"));
    }
    kernel->start({std::make_shared<MLXProviderPlugin>()});
    mainActor.runUntilIdle();
  }
  Strings registeredIDs() const {
    Strings ids;
    for (const auto& provider : manager->allProviders()) ids.push_back(provider->id());
    return ids;
  }
  fs::path pluginDirectory() const { return root / "data" / MLXProviderPlugin::pluginID; }

  // Members are destroyed in reverse order, so the main actor goes last. The log sink is declared
  // after `lines`, the vector its callback writes to, and must stay there so that the vector
  // outlives it.
  platform::async::ScopedMainActor mainActor;
  fs::path root = test::makeTempDirectory("mlx-plugin");
  std::shared_ptr<kernel_core::KernelCoreContainer> kernel = std::make_shared<kernel_core::KernelCoreContainer>();
  std::shared_ptr<TestManager> manager = std::make_shared<TestManager>();
  std::vector<std::string> lines;
  platform::log::SinkToken sink = platform::log::addSink([this](const platform::log::Record& record) {
    // Other subsystems log too; keeping only the plugin's own records lets the tests count lines
    // exactly.
    if (record.subsystem == MLXProviderPlugin::pluginID) lines.push_back(record.text);
  });
};

TEST_F(MLXProviderPluginTests, BootPointsTheCacheAndSettingsAtTheDataDirectoryAndRegistersTheFamilies) {
  const auto hosts = *plugin_llm_providers::ProviderHostSettings::defaultFile();
  fs::create_directories(hosts.parent_path());
  // The file has to be written before the boot for the override to be seen. It names only the
  // official hub, so the mirror keeps its built-in address below. The stream is a temporary and
  // closes at the end of the statement, which flushes the text to disk.
  std::ofstream(hosts) << R"({"mlx-hub": "http://127.0.0.1:8123"})";
  boot(true, true);
  EXPECT_EQ(registeredIDs(), familyIDs);
  EXPECT_EQ(MLXModelPaths::rootDirectory(), pluginDirectory());
  EXPECT_EQ(MLXProviderPluginLocalStore::injectedSettingsDirectory(), pluginDirectory());
  const auto downloads = MLXDownloadManager::shared();
  EXPECT_EQ(downloads->endpointBaseURL(MLXEndpoint::official), "http://127.0.0.1:8123");
  EXPECT_EQ(downloads->endpointBaseURL(MLXEndpoint::mirror), "https://hf-mirror.com");
  EXPECT_FALSE(downloads->isShutdown());
  EXPECT_TRUE(lines.empty());

  const auto qwen = std::dynamic_pointer_cast<QwenMLXProvider>(manager->provider("mlx-qwen"));
  ASSERT_TRUE(qwen);
  EXPECT_TRUE(dynamic_cast<kit_llm::LLMModelDownloadProviding*>(qwen.get()));
  EXPECT_EQ(qwen->modelsDirectory(), pluginDirectory() / "models");

  // Stopping takes the families out of the manager and shuts down the download manager. The
  // `downloads` pointer taken earlier is the shared instance, so the change shows through it.
  kernel->stop();
  EXPECT_TRUE(manager->allProviders().empty());
  EXPECT_TRUE(downloads->isShutdown());

  const MLXProviderPlugin plugin;
  EXPECT_EQ(plugin.order(), 100);
  EXPECT_EQ(plugin.metadata().name, "MLX 本地供应商");
  EXPECT_EQ(plugin.metadata().description, "下载 MLX 格式的本地模型并在本机 CPU 上运行。");
  EXPECT_EQ(plugin.legacyDataDirectoryNames(), Strings{"LLMProviderMLX"});
}

TEST_F(MLXProviderPluginTests, MissingServicesAreLoggedAndTheBootGoesOn) {
  // Without storage the families are still registered; the only trace is one log line.
  boot(true, false);
  EXPECT_EQ(registeredIDs(), familyIDs);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], MLXProviderPlugin::t() + " StorageProviding not found");
  kernel->stop();

  lines.clear();
  kernel = std::make_shared<kernel_core::KernelCoreContainer>();
  // The stop above had a manager and so may have shut the shared download manager. Configuring it
  // again gives the last check a known starting point, so it reports on the second kernel's stop.
  MLXDownloadManager::shared()->configure(root);
  boot(false, true);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], MLXProviderPlugin::t() + " LLMManaging not found");
  kernel->stop();
  EXPECT_FALSE(MLXDownloadManager::shared()->isShutdown());  // shutdown without a manager touches nothing
}

TEST_F(MLXProviderPluginTests, OnlyALegacyLimitOfAtLeastOneIsImportedAndOnlyWithoutASettingsFile) {
  // One row of the import table. `stored` is the value under the legacy key, or empty when the key
  // is absent; `expected` is the limit read back afterwards, where empty also means that nothing
  // is logged.
  struct Case {
    const char* name;
    std::optional<defaults::DefaultsValue> stored;
    bool settingsFileExists;
    std::optional<std::int64_t> expected;
  };
  // The boundary is 1: a stored 1 is imported, while 0 and -4 are not. The text "9" is not
  // converted to a number. In the last row a settings file holding an empty dictionary is enough
  // to block the import of 7.
  const std::vector<Case> cases{{"one", defaults::DefaultsValue(std::int64_t{1}), false, 1},
                                {"large", defaults::DefaultsValue(std::int64_t{5'000'000}), false, 5'000'000},
                                {"zero", defaults::DefaultsValue(std::int64_t{0}), false, std::nullopt},
                                {"negative", defaults::DefaultsValue(std::int64_t{-4}), false, std::nullopt},
                                {"text", defaults::DefaultsValue(std::string("9")), false, std::nullopt},
                                {"missing", std::nullopt, false, std::nullopt},
                                {"file wins", defaults::DefaultsValue(std::int64_t{7}), true, std::nullopt}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // Each row gets its own folder, since a settings file left by an earlier row would block the
    // next import.
    const fs::path folder = root / test.name;
    const fs::path directory = folder / "data" / MLXProviderPlugin::pluginID;
    fs::create_directories(directory);
    if (test.settingsFileExists) {
      defaults::writePropertyListFile(directory / "settings.plist", defaults::DefaultsValue(defaults::DefaultsDictionary{}));
    }
    const fs::path defaultsFile = folder / "defaults.plist";
    // The unrelated key keeps the legacy file readable and non-empty in the "missing" row, so that
    // row tests an absent key and not an absent file.
    defaults::DefaultsDictionary domain{{"other", defaults::DefaultsValue(true)}};
    if (test.stored) domain.emplace(MLXProviderPluginLocalStore::speedLimitKey, *test.stored);
    defaults::writePropertyListFile(defaultsFile, defaults::DefaultsValue(domain));
    lines.clear();

    MLXProviderPlugin plugin;
    // The plugin's directory is the data folder plus its id, which is the `directory` prepared
    // above. The `no-legacy` folder is never created, so the merge of old files has nothing to do
    // here.
    plugin.migrateData(kernel_core::PluginDataMigrationContext(MLXProviderPlugin::pluginID, 6, folder / "data", {}),
                       folder / "no-legacy", defaultsFile);
    EXPECT_EQ(MLXProviderPluginLocalStore(directory).readDownloadSpeedLimit(), test.expected);
    EXPECT_EQ(lines.size(), test.expected ? 1u : 0u);
    if (test.expected) {
      // This message follows the prefix without a space, while the "not found" lines in the test
      // above have one; the comparison is exact.
      EXPECT_EQ(lines[0], MLXProviderPlugin::t() + "Imported legacy download speed limit from UserDefaults: " +
                              std::to_string(*test.expected));
    }
  }
}

TEST_F(MLXProviderPluginTests, TheLegacyModelFolderIsMergedWithoutReplacingFiles) {
  const fs::path legacy = root / "legacy";
  fs::create_directories(legacy / "models" / "o" / "n");
  // This file has no counterpart in the new directory, so it must arrive there. `keep.txt` exists
  // on both sides: the new text has to survive, and the legacy copy has to stay where it is.
  std::ofstream(legacy / "models" / "o" / "n" / "config.json") << "old";
  std::ofstream(legacy / "keep.txt") << "old";
  const fs::path directory = root / "data" / MLXProviderPlugin::pluginID;
  fs::create_directories(directory);
  std::ofstream(directory / "keep.txt") << "new";
  MLXProviderPlugin plugin;
  // `absent.plist` does not exist, so no speed limit is imported and only the folder merge is
  // exercised.
  plugin.migrateData(kernel_core::PluginDataMigrationContext(MLXProviderPlugin::pluginID, 6, root / "data", {}),
                     legacy, root / "absent.plist");
  EXPECT_TRUE(fs::exists(directory / "models" / "o" / "n" / "config.json"));
  std::ifstream kept(directory / "keep.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "new");
  EXPECT_TRUE(fs::exists(legacy / "keep.txt"));
}

TEST_F(MLXProviderPluginTests, TheSettingsFileKeepsOtherKeysAndReadsAnythingUnusableAsNoLimit) {
  const fs::path file = root / "store" / "settings.plist";
  const MLXProviderPluginLocalStore store(root / "store");
  std::ofstream(file) << "not a property list";
  EXPECT_EQ(store.readDownloadSpeedLimitSynchronously(), std::nullopt);
  // Writing over an unreadable file replaces it with a dictionary that holds just the limit,
  // stored as a 64-bit integer.
  store.writeDownloadSpeedLimitSynchronously(2048);
  EXPECT_EQ(defaults::readPropertyListFile(file),
            defaults::DefaultsValue(defaults::DefaultsDictionary{
                {MLXProviderPluginLocalStore::speedLimitKey, defaults::DefaultsValue(std::int64_t{2048})}}));

  // A limit stored as text reads as no limit. Writing 0 then removes the key instead of storing a
  // zero, and the unrelated entry is kept.
  defaults::writePropertyListFile(file, defaults::DefaultsValue(defaults::DefaultsDictionary{
                                            {"other", defaults::DefaultsValue(std::string("kept"))},
                                            {MLXProviderPluginLocalStore::speedLimitKey, defaults::DefaultsValue(std::string("9"))}}));
  EXPECT_EQ(store.readDownloadSpeedLimitSynchronously(), std::nullopt);
  store.writeDownloadSpeedLimitSynchronously(0);
  EXPECT_EQ(defaults::readPropertyListFile(file),
            defaults::DefaultsValue(defaults::DefaultsDictionary{{"other", defaults::DefaultsValue(std::string("kept"))}}));
}

class MLXProviderBaseTests : public test_support::MLXRuntimeFixture {
 protected:
  void SetUp() override {
    // The base SetUp has to run first: it creates the runtime and the download manager that the
    // provider's services hold. Built earlier, the provider would receive null pointers.
    MLXRuntimeFixture::SetUp();
    provider = std::make_shared<QwenMLXProvider>("mlx-qwen", "Qwen", MLXProviderBase::Services{runtime, downloads});
  }
  std::shared_ptr<QwenMLXProvider> provider;
};

TEST_F(MLXProviderBaseTests, TheFamilyRecordComesFromTheCatalogueAndHasNoKey) {
  const auto info = provider->providerInfo();
  EXPECT_EQ(info.id, "mlx-qwen");
  EXPECT_EQ(info.displayName, "Qwen");
  EXPECT_EQ(info.description, "在本机 CPU 上运行的 MLX 格式本地模型");
  EXPECT_EQ(info.defaultModel, modelID);
  EXPECT_TRUE(info.isLocal);
  EXPECT_EQ(info.providerType, kit_llm::LLMProviderType::local);
  EXPECT_EQ(info.apiKeyStorageKey, "");
  ASSERT_FALSE(info.models.empty());
  EXPECT_EQ(info.models.size(), MLXProviderCatalog::models("mlx-qwen").size());
  // The catalogue counts in gigabytes and the record in bytes: a minimum of 8 would become 8 << 30
  // = 8,589,934,592.
  EXPECT_EQ(info.models[0].minimumMemoryBytes, MLXProviderCatalog::models("mlx-qwen")[0].minimumRAMGB << 30);
  EXPECT_TRUE(info.models[0].supportsStreaming);
  // A local provider reports its key as present so that it counts as ready, yet asking for the key
  // throws because there is none to return.
  EXPECT_TRUE(provider->hasAPIKey());
  EXPECT_THROW(provider->requireAPIKey(), std::exception);
  EXPECT_FALSE(provider->supportsModelRefresh());
}

TEST_F(MLXProviderBaseTests, RequestsUseTheDefaultModelAndOnlyTheFamilysModels) {
  auto streamed = [&](kit_llm::LLMRequest built) {
    auto onChunk = [this](kit_llm::LLMStreamChunk chunk) -> platform::async::Task<void> {
      chunks.push_back(std::move(chunk));
      co_return;
    };
    return test::await(mainActor, provider->stream(std::move(built), onChunk));
  };
  const auto response = streamed(request({message(MessageRole::user, "hi")}));
  EXPECT_EQ(response.model, modelID);
  // The fake's default reply "Hello" arrives as two pieces, "He" and "llo", hence two generation
  // titles.
  EXPECT_EQ(titles(), (Strings{"Loading model…", "Processing prompt…", "生成中", "生成中", "结束"}));
  EXPECT_TRUE(provider->isModelResident(modelID));

  const auto sent = test::await(mainActor, provider->send(request({message(MessageRole::user, "hi")})));
  EXPECT_EQ(sent.content, "Hello");
  // The 2 is the fixed generation count set by `FakeEngine::reply`, not a count of the text.
  EXPECT_EQ(sent.outputTokenCount, 2);

  // Neither id belongs to this family's list, and both are refused with the same text.
  for (const std::string other : {"mlx-community/Llama-3.2-1B-Instruct-4bit", "mlx-community/absent"}) {
    auto built = request({message(MessageRole::user, "hi")});
    built.model = other;
    try {
      streamed(std::move(built));
      ADD_FAILURE() << other;
    } catch (const MLXProviderError& error) {
      EXPECT_EQ(std::string(error.what()), "MLX 模型未注册：" + other);
    }
  }
  // One load covers the stream and the send; the two refused requests never got as far as the
  // engine.
  EXPECT_EQ(fake.loadedDirectories.size(), 1u);
}

}  // namespace
}  // namespace kivo::plugin_llm_provider_mlx
