/*
 * Checks the plugin as a kernel runs it: at start it looks up the registered services, adds its
 * provider to the manager and puts a quota chip in the chat toolbar. The selection gate follows
 * whether one of its models is in use and, when it is, lets the view model fetch the quota.
 * Services and host settings therefore have to be in place before the kernel starts. Fetches
 * finish on the main actor, so the tests drain it before they count requests.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "FakeHttpServer/FakeHttpServer.hpp"
#include "KernelCore/KernelCoreContainer.hpp"
#include "MiniMaxTestSupport.hpp"
#include "PluginLLMProviderMiniMax/MiniMaxLocalStore.hpp"
#include "PluginLLMProviderMiniMax/MiniMaxOpenAIProvider.hpp"
#include "PluginLLMProviderMiniMax/MiniMaxProviderPlugin.hpp"
#include "PluginLLMProviderMiniMax/MiniMaxSelectionGate.hpp"
#include "PluginLLMProviderMiniMax/TokenPlanViewModel.hpp"
#include "PluginLLMProviders/ProviderHostSettings.hpp"
#include "ProviderChatSection/DefaultChatSectionProviding.hpp"
#include "ProviderConversation/DefaultConversationManager.hpp"
#include "ProviderLLMManager/DefaultLLMManager.hpp"
#include "ProviderLLMManager/LLMManagerUserDefaults.hpp"
#include "ProviderStorage/DefaultStorageProvider.hpp"

namespace {

namespace fs = std::filesystem;
using kivo::kernel_core::KernelCoreContainer;
using kivo::plugin_llm_provider_minimax::MiniMaxOpenAIProvider;
using kivo::plugin_llm_provider_minimax::MiniMaxProviderPlugin;
using kivo::plugin_llm_provider_minimax::TokenPlanQuotaGateView;
using kivo::plugin_llm_provider_minimax::TokenPlanStatus;
using kivo::plugin_llm_providers::ProviderHostSettings;
using kivo::provider_chat_section::DefaultChatSectionProviding;
using kivo::provider_llm_manager::DefaultLLMManager;
using kivo::provider_llm_manager::LLMManagerUserDefaults;
using kivo::provider_llm_manager::LLMManaging;
using kivo::provider_llm_manager::ModelSelectionReason;
using kivo::test::Reply;

class MiniMaxProviderPluginTest : public ::testing::Test, public kivo::test::minimax::MiniMaxEnvironment {
 protected:
  kivo::test::FakeHttpServer server;
  std::shared_ptr<KernelCoreContainer> kernel = std::make_shared<KernelCoreContainer>();
  std::shared_ptr<DefaultLLMManager> manager;
  std::shared_ptr<MiniMaxProviderPlugin> plugin = std::make_shared<MiniMaxProviderPlugin>();
  fs::path pluginDirectory = root / "data" / "com.vorlane.kivo.plugin.llm-provider.minimax";

  // The order matters: the defaults store is set before the manager is created, and the settings
  // file is written before a test starts the plugin, which takes its hosts from there.
  MiniMaxProviderPluginTest() {
    LLMManagerUserDefaults::setStore(defaults);
    manager = std::make_shared<DefaultLLMManager>();
    const auto file = *ProviderHostSettings::defaultFile();
    fs::create_directories(file.parent_path());
    const std::string host = "http://127.0.0.1:" + std::to_string(server.port());
    // The same server stands in for both entries, the API host and the website, so requests to
    // either one show up in its count.
    std::ofstream(file) << R"({"minimax-tokenplan": ")" << host << R"(", "minimax-tokenplan.website": ")" << host
                        << R"("})";
  }
  // The settings file and the defaults store are shared by the whole process. Left behind, they
  // would point later tests to a closed port and to this fixture's store.
  ~MiniMaxProviderPluginTest() override {
    fs::remove(*ProviderHostSettings::defaultFile());
    LLMManagerUserDefaults::setStore(nullptr);
  }

  std::shared_ptr<DefaultChatSectionProviding> chatSection = std::make_shared<DefaultChatSectionProviding>();

  // Call this before the kernel starts. Passing false leaves out the chat section alone, so its
  // absence can be tested with the other services present.
  void withServices(bool withChatSection = true) {
    kernel->registerProvider<LLMManaging>(manager);
    if (withChatSection) kernel->registerProvider<kivo::provider_chat_section::ChatSectionProviding>(chatSection);
    kernel->registerProvider<kivo::provider_storage::StorageProviding>(
        std::make_shared<kivo::provider_storage::DefaultStorageProvider>(root / "data"));
    kernel->registerProvider<kivo::provider_conversation::ConversationManaging>(
        std::make_shared<kivo::provider_conversation::DefaultConversationManager>());
  }
  // Waits for a running fetch, then lets the main actor work off what the fetch left there.
  // Without a view model or a task it just drains the queue.
  void settleFetch() {
    const auto& model = plugin->tokenPlanViewModel();
    if (model && model->fetchTask()) finish(*model->fetchTask());
    mainActor.runUntilIdle();
  }
};

TEST_F(MiniMaxProviderPluginTest, WithoutAManagerItLogsOneLineAndMakesNothing) {
  kernel->start({plugin});
  // One line naming the plugin is the limit: after the failed lookup of the manager it gives up
  // without going on to the other services.
  EXPECT_EQ(linesContaining("MiniMaxProviderPlugin"), 1u);
  EXPECT_EQ(linesContaining("Failed to resolve LLMProviderManagerProviding from kernel ➡️ manager is nil"), 1u);
  EXPECT_FALSE(plugin->tokenPlanViewModel());
  EXPECT_FALSE(plugin->quotaCapability());
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(MiniMaxProviderPluginTest, TheQuotaIsFetchedWhileAMiniMaxModelIsInUseAndNoLongerAfterShutdown) {
  storeKey("secret");
  // Other paths get a 404 but are still counted, so a stray request would break the exact counts
  // below.
  server.setHandler([](const kivo::test::RecordedRequest& request) {
    if (request.target == "/v1/token_plan/remains") {
      return Reply::status(200).body(
          R"({"model_remains":[{"model_name":"general","current_interval_remaining_percent":70}]})");
    }
    return Reply::status(404);
  });
  withServices();
  kernel->start({plugin});

  // The quota's chip in the chat toolbar, over the gate and the view model.
  ASSERT_EQ(chatSection->barItems().size(), 1u);
  const auto& item = chatSection->barItems()[0];
  EXPECT_EQ(item.id, "com.vorlane.kivo.plugin.llm-provider.minimax.token-plan");
  EXPECT_EQ(item.order, 100);
  EXPECT_EQ(item.scope, kivo::provider_chat_section::ChatSectionScope::global());
  EXPECT_EQ(item.placement, kivo::provider_chat_section::ChatSectionBarPlacement::toolbarTrailing);
  const auto made = item.makeView();
  const auto chip = made.as<TokenPlanQuotaGateView>();
  ASSERT_TRUE(chip);
  // The chip has to share the plugin's own gate and view model; with copies it would not follow
  // the selection or the fetched quota.
  EXPECT_EQ(chip->gate, plugin->selectionGate());
  EXPECT_EQ(chip->viewModel, plugin->tokenPlanViewModel());

  // The only provider is the selection, so the quota is in use from the start.
  auto provider = std::dynamic_pointer_cast<MiniMaxOpenAIProvider>(manager->provider("minimax-tokenplan"));
  ASSERT_TRUE(provider);
  EXPECT_EQ(provider->modelListCache()->snapshotFileURL(), pluginDirectory / "models.json");
  EXPECT_EQ(provider->userModelsStore()->fileURL(), pluginDirectory / "custom-models.json");
  EXPECT_EQ(provider->openAICompatibleConfiguration()->baseURL, server.url("/v1/chat/completions"));
  ASSERT_TRUE(plugin->selectionGate());
  EXPECT_TRUE(plugin->selectionGate()->isEnabled());
  settleFetch();
  ASSERT_EQ(server.requestCount(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/v1/token_plan/remains");
  EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer secret");
  EXPECT_EQ(plugin->tokenPlanViewModel()->status().kind, TokenPlanStatus::Kind::success);

  // Fresh data: coming back to the model asks for nothing.
  manager->unregisterProvider("minimax-tokenplan");
  // With its single provider gone the manager has no MiniMax model selected, so the gate closes.
  // Registering it again selects it and opens the gate.
  EXPECT_FALSE(plugin->selectionGate()->isEnabled());
  manager->registerProvider(provider);
  EXPECT_TRUE(plugin->selectionGate()->isEnabled());
  settleFetch();
  // The count stays at 1 because the first answer is still within the view model's cacheTTL.
  EXPECT_EQ(server.requestCount(), 1u);

  // The plugin drops its pointer at shutdown, so the test holds the view model itself to go on
  // working with it.
  auto model = plugin->tokenPlanViewModel();
  kernel->stop();
  EXPECT_TRUE(chatSection->barItems().empty());
  EXPECT_FALSE(plugin->tokenPlanViewModel());
  EXPECT_FALSE(plugin->selectionGate());
  EXPECT_FALSE(plugin->selectionObserver());
  EXPECT_FALSE(plugin->quotaCapability());
  // With no cache time left, a selection that still reached the view model would cause a second
  // request. The unchanged count thus shows that the observer is gone, not that the data was
  // fresh.
  model->cacheTTL = 0;
  manager->unregisterProvider("minimax-tokenplan");
  manager->registerProvider(provider);
  mainActor.runUntilIdle();
  EXPECT_EQ(server.requestCount(), 1u);
  EXPECT_EQ(manager->provider("minimax-tokenplan"), provider);  // the provider stays registered
}

TEST_F(MiniMaxProviderPluginTest, WithoutAChatSectionTheProviderWorksAndNoQuotaIsAskedFor) {
  storeKey("secret");
  // The key is stored and the provider gets selected, so the missing chat section is the one
  // reason left for not asking for the quota.
  withServices(false);
  kernel->start({plugin});
  EXPECT_TRUE(manager->provider("minimax-tokenplan"));
  EXPECT_EQ(linesContaining("Failed to resolve ChatSectionProviding; token plan toolbar item not registered"), 1u);
  // The view model, the gate and the quota capability depend on the toolbar item, so none of them
  // is made without it.
  EXPECT_FALSE(plugin->tokenPlanViewModel());
  EXPECT_FALSE(plugin->selectionGate());
  EXPECT_FALSE(plugin->quotaCapability());
  // Draining the queue first gives a wrongly scheduled fetch the chance to show up in the count.
  mainActor.runUntilIdle();
  EXPECT_EQ(server.requestCount(), 0u);
  kernel->stop();
}

}  // namespace
