// The settings plugin's hold on the user-defined providers across boot and shutdown, the capability
// adapter over the manager and the store, and the page it wires.
#include <gtest/gtest.h>

#include <thread>

#include "KernelCore/KernelCoreContainer.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "PluginLLMManagerTests/UserDefinedProviderTestSupport.hpp"
#include "PluginLLMProviderSettings/LLMProviderSettingsPlugin.hpp"
#include "ProviderSettingView/DefaultSettingViewProviding.hpp"
#include "ProviderStorage/DefaultStorageProvider.hpp"
#include "KitLLMTests/ScriptedProviders.hpp"
#include "Support/AwaitTask.hpp"

using namespace kivo::plugin_llm_provider_settings;
using namespace scripted_llm;
using kivo::kit_llm::LLMModelDownloadStatus;
using kivo::plugin_llm_manager::UserDefinedCloudProviderConfiguration;
using kivo::plugin_llm_manager::UserDefinedCloudProviderStoreProviding;
using kivo::provider_llm_manager::LLMManaging;
using kivo::provider_setting_view::SettingViewProviding;

namespace {

class ProviderSettingsPluginTest : public user_provider_test::ProviderStoreTest {
 protected:
  ProviderSettingsPluginTest() {
    kernel->registerProvider<LLMManaging>(manager);
    kernel->registerProvider<SettingViewProviding>(settings);
    kernel->registerProvider<kivo::provider_storage::StorageProviding>(
        std::make_shared<kivo::provider_storage::DefaultStorageProvider>(directory / "root"));
  }

  std::filesystem::path storeFile() const {
    return directory / "root" / LLMProviderSettingsPlugin::pluginID / "user-cloud-providers.json";
  }
  UserDefinedCloudProviderConfiguration configuration(std::string id) {
    return UserDefinedCloudProviderConfiguration::make(std::move(id), "Stored", "", "https://api.stored.example/v1",
                                                       kivo::kit_llm::LLMProviderAPIFormat::openAI, "m",
                                                       {{"m", "m", std::nullopt, false, true}}, std::nullopt);
  }
  // Writes the file a previous run left.
  void storeOnDisk(const UserDefinedCloudProviderConfiguration& entry) {
    std::filesystem::create_directories(storeFile().parent_path());
    kivo::platform::paths::writeFileAtomically(storeFile(),
                                               UserDefinedCloudProviderConfiguration::encodeList({entry}));
  }

  std::shared_ptr<kivo::kernel_core::KernelCoreContainer> kernel =
      std::make_shared<kivo::kernel_core::KernelCoreContainer>();
  std::shared_ptr<kivo::provider_setting_view::DefaultSettingViewProviding> settings =
      std::make_shared<kivo::provider_setting_view::DefaultSettingViewProviding>();
  std::shared_ptr<LLMProviderSettingsPlugin> plugin = std::make_shared<LLMProviderSettingsPlugin>();
};

}  // namespace

TEST_F(ProviderSettingsPluginTest, StoredProvidersAreRegisteredAtBootAndGoAtShutdown) {
  const auto id = "user-" + user_provider_test::freshSlug();
  storeOnDisk(configuration(id));
  bool registeredBeforeEntry = false;
  auto watch = settings->observe([&](const auto&) { registeredBeforeEntry = manager->provider(id) != nullptr; });
  plugin->onBoot(*kernel);
  EXPECT_TRUE(registeredBeforeEntry);
  const auto service = kernel->resolveProvider<UserDefinedCloudProviderStoreProviding>();
  ASSERT_TRUE(service);
  EXPECT_EQ(service->store(), plugin->userProviderStore());
  EXPECT_EQ(service->store()->fileURL(), storeFile());

  const auto entries = settings->entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].id, "com.vorlane.kivo.plugin.llm-provider-settings.providers");
  EXPECT_EQ(entries[0].order, 100);
  EXPECT_EQ(entries[0].systemImage, "network");
  const auto detail = entries[0].makeDetailView();
  const auto page = detail.as<ProviderSettingsPage>();
  EXPECT_EQ(page->viewModel->cloudViewModel(), plugin->pageViewModels()[0]);
  EXPECT_EQ(plugin->pageViewModels()[0]->selectedProviderID(), id);

  plugin->onShutdown(*kernel);
  EXPECT_FALSE(manager->provider(id));
  EXPECT_TRUE(settings->entries().empty());
  EXPECT_FALSE(plugin->userProviderStore());
  EXPECT_TRUE(plugin->pageViewModels().empty());
  EXPECT_TRUE(kernel->hasProvider<UserDefinedCloudProviderStoreProviding>());  // the service stays

  // A second boot registers the providers again, then fails on the service still registered.
  EXPECT_ANY_THROW(plugin->onBoot(*kernel));
  EXPECT_TRUE(manager->provider(id));
  EXPECT_TRUE(plugin->userProviderStore());
  EXPECT_TRUE(settings->entries().empty());
  watch->cancel();
}

TEST_F(ProviderSettingsPluginTest, WithoutStorageTheStoreLivesInMemoryAndWithoutTheRegistryNothingBoots) {
  kernel->unregisterProvider<kivo::provider_storage::StorageProviding>();
  plugin->onBoot(*kernel);
  const auto id = "user-" + user_provider_test::freshSlug();
  plugin->userProviderStore()->save(configuration(id));
  EXPECT_TRUE(manager->provider(id));
  EXPECT_FALSE(plugin->userProviderStore()->fileURL());
  EXPECT_FALSE(std::filesystem::exists(storeFile()));
  plugin->onShutdown(*kernel);

  const kivo::test::LogCapture errors{user_provider_test::errorsIn("LLMProviderSettings")};
  storeOnDisk(configuration(id));
  for (const bool withoutManager : {true, false}) {
    kivo::kernel_core::KernelCoreContainer partial;
    if (withoutManager) partial.registerProvider<SettingViewProviding>(settings);
    else partial.registerProvider<LLMManaging>(manager);
    auto fresh = std::make_shared<LLMProviderSettingsPlugin>();
    fresh->onBoot(partial);
    EXPECT_FALSE(fresh->userProviderStore());
    EXPECT_FALSE(partial.hasProvider<UserDefinedCloudProviderStoreProviding>());
  }
  const auto lines = errors.texts();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].ends_with("Failed to resolve LLMManaging, SettingViewProviding from kernel")) << lines[0];
  EXPECT_FALSE(manager->provider(id));
}

TEST_F(ProviderSettingsPluginTest, EachDownloaderGetsOneDownloadModelKeptCurrentOnTheMainActor) {
  auto local = std::make_shared<DownloadingProvider>("local-a", std::vector<std::string>{"q4"});
  manager->registerProvider(local);
  manager->registerProvider(std::make_shared<ScriptedProvider>("cloud-a", "Cloud", std::vector<std::string>{"m"}));
  plugin->onBoot(*kernel);
  ASSERT_EQ(plugin->downloadViewModels().size(), 1u);
  ASSERT_EQ(plugin->downloadObservers().size(), 1u);
  const auto model = plugin->downloadViewModels().at("local-a");
  const auto lookup = plugin->downloadLookup();
  EXPECT_EQ(lookup("local-a"), model);
  EXPECT_FALSE(lookup("cloud-a"));
  EXPECT_EQ(plugin->pageViewModels()[1]->detailViewModel("local-a")->downloadViewModel(), model);

  int changes = 0;
  auto watch = model->observeWillChange([&] { ++changes; });
  std::thread([&] { local->publish(stateOf(LLMModelDownloadStatus::downloading(), "q4")); }).join();
  EXPECT_EQ(model->downloadState().status, LLMModelDownloadStatus::idle());  // not yet on the main actor
  main.runUntilIdle();
  EXPECT_EQ(model->downloadState().status, LLMModelDownloadStatus::downloading());
  local->publish(local->state);
  main.runUntilIdle();
  EXPECT_EQ(changes, 1);

  plugin->onShutdown(*kernel);
  EXPECT_TRUE(local->subscribers.empty());
  EXPECT_FALSE(lookup("local-a"));
  EXPECT_TRUE(manager->provider("local-a"));  // only user-defined providers are unregistered
}

TEST_F(ProviderSettingsPluginTest, TheAdapterRepeatsTheManagersEventsAndForwardsToTheStore) {
  auto refreshing = std::make_shared<ScriptedProvider>("cloud-r", "Cloud", std::vector<std::string>{"m"});
  refreshing->refreshable = true;
  manager->registerProvider(refreshing);
  auto adapter = std::make_shared<ProviderSettingsCapabilityAdapter>(manager, store);
  std::vector<std::string> refreshed;
  int selections = 0;
  auto models = adapter->observeModelsRefreshed([&](const std::string& id) { refreshed.push_back(id); });
  auto selection = adapter->observeSelectionChanged([&] { ++selections; });

  manager->registerProvider(std::make_shared<ScriptedProvider>("other", "Other", std::vector<std::string>{"x"}));
  EXPECT_TRUE(refreshed.empty());
  const int before = selections;
  manager->notifyModelsRefreshed("p");
  EXPECT_EQ(refreshed, std::vector<std::string>{"p"});
  adapter->selectModel("other", "x");
  EXPECT_EQ(selections, before + 1);
  EXPECT_EQ(adapter->selectedModelID(), kivo::kit_llm::LLMModelID::make("other", "x")->rawValue());
  adapter->selectModel("other", "not-listed");
  EXPECT_EQ(adapter->selectedModelID(), kivo::kit_llm::LLMModelID::make("other", "x")->rawValue());

  kivo::test::await(main, adapter->refreshModels("unknown"));
  EXPECT_EQ(refreshed.size(), 1u);
  kivo::test::await(main, adapter->refreshModels("cloud-r"));
  EXPECT_EQ(refreshed.back(), "cloud-r");
  refreshing->refreshFailure = "offline";
  EXPECT_ANY_THROW(kivo::test::await(main, adapter->refreshModels("cloud-r")));
  EXPECT_EQ(refreshed.size(), 2u);

  EXPECT_FALSE(adapter->downloadCapability("cloud-r"));
  auto local = std::make_shared<DownloadingProvider>("local-b", std::vector<std::string>{"q4"});
  manager->registerProvider(local);
  const auto capability = adapter->downloadCapability("local-b");
  ASSERT_TRUE(capability);
  capability->setSpeedLimit(1024);
  capability->pauseDownload();
  EXPECT_EQ(local->calls, (std::vector<std::string>{"limit 1024", "pause"}));

  // Without a store: one empty list, and nothing is user-defined.
  ProviderSettingsCapabilityAdapter bare(manager, nullptr);
  std::vector<std::size_t> lists;
  auto none = bare.observeCustomProviders([&](const auto& list) { lists.push_back(list.size()); });
  EXPECT_EQ(lists, std::vector<std::size_t>{0});
  EXPECT_FALSE(bare.isCustomProvider("cloud-r"));
  EXPECT_FALSE(bare.configuration("cloud-r"));

  // A released adapter hears nothing more, and its observation of the manager is gone.
  adapter.reset();
  manager->notifyModelsRefreshed("late");
  EXPECT_EQ(refreshed.size(), 2u);
}
