/*
 * Checks how the headless server is put together, from single factories up to a complete kernel
 * that is started, stopped and started again. One factory registers default services on a kernel,
 * another makes the plugins, and a manifest joins the two for the assembler. Plugins then replace
 * some defaults while they boot, so several tests swap services or start plugins and look at which
 * instance answers afterwards. Asynchronous work runs on a main actor driven by hand: a test
 * spawns or triggers something, runs the actor until it is idle, and then reads the result.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <utility>

#include "FactoryKivoACP/KernelFactory.hpp"
#include "KernelCore/KernelCoreContainer.hpp"
#include "KernelCore/KernelCoreError.hpp"
#include "KitLLM/Provider/DefaultLLMProviding.hpp"
#include "KitLLM/Service/VendorAPIError.hpp"
#include "KivoFactory/KernelAssembler.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "PluginAgentLoop/AgentLoopManager.hpp"
#include "PluginAgentLoop/PluginAgentLoop.hpp"
#include "PluginAgentLoopRetry/AgentLoopRetryPlugin.hpp"
#include "PluginMessageManager/MessageManager.hpp"
#include "PluginMessageManager/MessageManagerPlugin.hpp"
#include "ProviderActivityBar/ActivityBarProviding.hpp"
#include "ProviderAgentLoop/AgentLoopRetryLifecycleProviding.hpp"
#include "ProviderAgentRules/AgentRuleProviding.hpp"
#include "ProviderChatSection/ChatSectionProviding.hpp"
#include "ProviderCommand/DefaultCommandProviding.hpp"
#include "ProviderContentView/ContentViewProviding.hpp"
#include "ProviderConversation/DefaultConversationManager.hpp"
#include "ProviderConversationInput/ConversationInputProviding.hpp"
#include "ProviderDeveloperMode/DefaultDeveloperModeProviding.hpp"
#include "ProviderDocsView/DocsViewProviding.hpp"
#include "ProviderExternalFile/DefaultExternalFileOpening.hpp"
#include "ProviderIdleTime/IdleTimeService.hpp"
#include "ProviderLLMContext/PassthroughLLMContextProvider.hpp"
#include "ProviderLLMManager/DefaultLLMManager.hpp"
#include "ProviderLegacyData/LegacyDataProviding.hpp"
#include "ProviderLogo/LogoProviding.hpp"
#include "ProviderMenuBar/MenuBarProviding.hpp"
#include "ProviderMessage/DefaultMessageManager.hpp"
#include "ProviderMessageRendering/MessageRenderingProviding.hpp"
#include "ProviderMessageRendering/ToolCallRenderingProviding.hpp"
#include "ProviderMessageSender/MessageSendingProviding.hpp"
#include "ProviderNetwork/DefaultNetworkProviding.hpp"
#include "ProviderPluginControl/PluginControlling.hpp"
#include "ProviderPluginManaging/PluginManaging.hpp"
#include "ProviderProject/ProjectProviding.hpp"
#include "ProviderPromptSuggestion/PromptSuggestionProviding.hpp"
#include "ProviderPromptSuggestionExecutor/PromptSuggestionExecuting.hpp"
#include "ProviderRailView/RailViewProviding.hpp"
#include "ProviderRootView/RootViewProviding.hpp"
#include "ProviderSettingView/SettingViewProviding.hpp"
#include "ProviderSkill/SkillProviding.hpp"
#include "ProviderStorage/DefaultStorageProvider.hpp"
#include "ProviderStorage/PluginEnabledStateStore.hpp"
#include "ProviderTheme/ThemeProviding.hpp"
#include "ProviderToast/DefaultToastProviding.hpp"
#include "ProviderToolManager/DefaultToolManagerProviding.hpp"
#include "ProviderToolbar/ToolbarProviding.hpp"
#include "ProviderWebServer/DefaultWebServerProviding.hpp"
#include "PluginPluginManager/PluginManagerPlugin.hpp"
#include "ProviderPromptSuggestion/PromptSuggestionProviding.hpp"
#include "Support/TestEnvironment.hpp"

using namespace kivo::factory_kivo_acp;
using kivo::kernel_core::KernelCoreContainer;
namespace fs = std::filesystem;

TEST(ACPPluginFactory, EveryCallMakesFreshPluginsInTheSameOrder) {
  ACPPluginFactory factory;
  auto first = factory.makePlugins();
  auto second = factory.makePlugins();
  // The loop at the end indexes the second list by the size of the first, so unequal sizes have to
  // stop the test here.
  ASSERT_EQ(first.size(), second.size());
  std::vector<std::string> ids;
  for (const auto& plugin : first) ids.push_back(plugin->id());
  // The whole vector is compared, so the position of a plugin matters as much as its presence.
  // Adding, removing or moving a plugin in the factory means changing this list too. The ids do
  // not share one form: "WebFetch", "WebSearch" and "acp" stand without the long prefix.
  EXPECT_EQ(ids, (std::vector<std::string>{"com.vorlane.kivo.plugin.storage",
                                           "com.vorlane.kivo.plugin.file-log",
                                           "com.vorlane.kivo.plugin.command",
                                           "com.vorlane.kivo.plugin.toast",
                                           "com.vorlane.kivo.plugin.llm-manager",
                                           "com.vorlane.kivo.plugin.tool-manager",
                                           "com.vorlane.kivo.plugin.message-store",
                                           "com.vorlane.kivo.plugin.llm-context",
                                           "com.vorlane.kivo.plugin.agent-loop",
                                           "com.vorlane.kivo.plugin.agent-loop-retry",
                                           "com.vorlane.kivo.plugin.message-sender",
                                           "com.vorlane.kivo.plugin.conversation-store",
                                           "com.vorlane.kivo.plugin.conversation-state",
                                           "com.vorlane.kivo.plugin.conversation-title",
                                           "com.vorlane.kivo.plugin.conversation-pending-message",
                                           "com.vorlane.kivo.plugin.plugin-manager",
                                           "com.vorlane.kivo.plugin.llm-provider-settings",
                                           "com.vorlane.kivo.plugin.tool-llm-provider",
                                           "com.vorlane.kivo.plugin.model-selector",
                                           "WebFetch",
                                           "WebSearch",
                                           "com.vorlane.kivo.plugin.docx-read",
                                           "com.vorlane.kivo.plugin.terminal",
                                           "com.vorlane.kivo.plugin.agent-temp-storage",
                                           "com.vorlane.kivo.plugin.ask-user",
                                           "com.vorlane.kivo.plugin.agent-plan-storage",
                                           "com.vorlane.kivo.plugin.llm-provider.airouter",
                                           "com.vorlane.kivo.plugin.llm-provider.aliyun",
                                           "com.vorlane.kivo.plugin.llm-provider.anthropic",
                                           "com.vorlane.kivo.plugin.llm-provider.deepseek",
                                           "com.vorlane.kivo.plugin.llm-provider.feifeimiao",
                                           "com.vorlane.kivo.plugin.llm-provider.flymux",
                                           "com.vorlane.kivo.plugin.llm-provider.happycode",
                                           "com.vorlane.kivo.plugin.llm-provider.hyperapi",
                                           "com.vorlane.kivo.plugin.llm-provider.kimicode",
                                           "com.vorlane.kivo.plugin.llm-provider.lpgpt",
                                           "com.vorlane.kivo.plugin.llm-provider.megallm",
                                           "com.vorlane.kivo.plugin.llm-provider.minimax",
                                           "com.vorlane.kivo.plugin.llm-provider.openai",
                                           "com.vorlane.kivo.plugin.llm-provider.opencode",
                                           "com.vorlane.kivo.plugin.llm-provider.commandcode",
                                           "com.vorlane.kivo.plugin.llm-provider.openrouter",
                                           "com.vorlane.kivo.plugin.llm-provider.stepfun",
                                           "com.vorlane.kivo.plugin.llm-provider.sublyx",
                                           "com.vorlane.kivo.plugin.llm-provider.tencent",
                                           "com.vorlane.kivo.plugin.llm-provider.xiaomi",
                                           "com.vorlane.kivo.plugin.llm-provider.xybbz",
                                           "com.vorlane.kivo.plugin.llm-provider.zhipu",
                                           "acp",
                                           "com.vorlane.kivo.plugin.mcp",
                                           "com.vorlane.kivo.plugin.llm-provider.mlx",
                                           "com.vorlane.kivo.plugin.agent-rules",
                                           "com.vorlane.kivo.plugin.skill"}));
  for (std::size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(first[i]->id(), second[i]->id());
    // Compares the pointers, not the contents: equal ids on different objects show that two
    // kernels built from one factory do not share plugin instances.
    EXPECT_NE(first[i], second[i]);
  }
}

TEST(DefaultProviderFactory, OnAnEmptyKernelRegistersTheDefaultsAndTheStateStore) {
  // The data root is the v6 directory, and its v5 sibling is filled before the factory runs,
  // because the old files are picked up during registration. Each old directory gets one file
  // whose arrival under the new root can be checked later.
  const auto root = kivo::test::makeTempDirectory("defaults") / "db_production_v6";
  fs::create_directories(root.parent_path() / "db_production_v5" / "PluginManager");
  // The stream is a temporary, so the file is written and closed at the end of the statement,
  // before registration looks for it.
  std::ofstream(root.parent_path() / "db_production_v5" / "PluginManager" / "plugin-enabled-overrides.plist") << "x";
  fs::create_directories(root.parent_path() / "db_production_v5" / "ToolManager");
  std::ofstream(root.parent_path() / "db_production_v5" / "ToolManager" / "legacy-marker") << "x";

  auto kernel = std::make_shared<KernelCoreContainer>();
  DefaultProviderFactory factory(root);
  factory.registerProviders(kernel);

  // Kept in a variable because the end of the test compares it with what the kernel returns after
  // a second registration. The command and conversation services are kept for the same reason.
  auto storage = kernel->resolveProvider<kivo::provider_storage::StorageProviding>();
  ASSERT_NE(storage, nullptr);
  EXPECT_EQ(storage->dataRootDirectory(), root);
  EXPECT_NE(kernel->resolveProvider<kivo::provider_plugin_control::PluginControlling>(), nullptr);
  EXPECT_NE(kernel->resolveProvider<kivo::provider_plugin_managing::PluginManaging>(), nullptr);
  // The kernel hands out its state store through a general interface; the cast shows that the one
  // in place is the store for enabled plugins.
  EXPECT_NE(std::dynamic_pointer_cast<kivo::provider_storage::PluginEnabledStateStore>(kernel->stateStore()), nullptr);
  EXPECT_EQ(kernel->legacyPluginIDAliases(), KernelFactory::legacyPluginIDAliases());
  // The old directory "PluginManager" has become one named by the plugin's id, with the file name
  // unchanged: db_production_v5/PluginManager/plugin-enabled-overrides.plist is now found under
  // db_production_v6/com.vorlane.kivo.plugin.plugin-manager.
  EXPECT_TRUE(fs::exists(root / "com.vorlane.kivo.plugin.plugin-manager" / "plugin-enabled-overrides.plist"));
  auto commands = kernel->resolveProvider<kivo::provider_command::CommandProviding>();
  EXPECT_NE(std::dynamic_pointer_cast<kivo::provider_command::DefaultCommandProviding>(commands), nullptr);
  auto toasts = kernel->resolveProvider<kivo::provider_toast::ToastProviding>();
  EXPECT_NE(std::dynamic_pointer_cast<kivo::provider_toast::DefaultToastProviding>(toasts), nullptr);
  auto conversations = kernel->resolveProvider<kivo::provider_conversation::ConversationManaging>();
  EXPECT_NE(std::dynamic_pointer_cast<kivo::provider_conversation::DefaultConversationManager>(conversations), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<kivo::provider_message::DefaultMessageManager>(
                kernel->resolveProvider<kivo::provider_message::MessageManaging>()),
            nullptr);
  // There is no default message sender: the factory leaves this service empty, so code that
  // resolves it on a kernel without plugins gets null.
  EXPECT_EQ(kernel->resolveProvider<kivo::provider_message_sender::MessageSendingProviding>(), nullptr);
  auto llmProvider = kernel->resolveProvider<kivo::kit_llm::SuperLLMProvider>();
  // The cast yields null both for a missing provider and for one of another type, so this one
  // check covers both before the pointer is used.
  ASSERT_NE(std::dynamic_pointer_cast<kivo::kit_llm::DefaultLLMProviding>(llmProvider), nullptr);
  EXPECT_EQ(llmProvider->id(), "default");
  EXPECT_NE(std::dynamic_pointer_cast<kivo::provider_llm_manager::DefaultLLMManager>(
                kernel->resolveProvider<kivo::provider_llm_manager::LLMManaging>()),
            nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<kivo::provider_llm_context::PassthroughLLMContextProvider>(
                kernel->resolveProvider<kivo::provider_llm_context::LLMContextProviding>()),
            nullptr);
  // The tool manager keeps its history in the tool-manager plugin's directory, migrated first.
  auto toolManager = std::dynamic_pointer_cast<kivo::provider_tool_manager::DefaultToolManagerProviding>(
      kernel->resolveProvider<kivo::provider_tool_manager::ToolManagerProviding>());
  ASSERT_NE(toolManager, nullptr);
  // The store is checked on its own because a tool manager can be present without a place for its
  // history, and the next line reads through the pointer.
  ASSERT_NE(toolManager->recordStore(), nullptr);
  EXPECT_EQ(toolManager->recordStore()->directory(), root / "com.vorlane.kivo.plugin.tool-manager");
  // The marker was written to v5/ToolManager, so finding it here shows that the old content
  // arrived in the directory the record store uses.
  EXPECT_TRUE(fs::exists(root / "com.vorlane.kivo.plugin.tool-manager" / "legacy-marker"));

  // The workbench's in-memory services are there as well.
  EXPECT_TRUE(kernel->resolveProvider<kivo::provider_chat_section::ChatSectionProviding>());
  EXPECT_TRUE(kernel->resolveProvider<kivo::provider_rail_view::RailViewProviding>());
  EXPECT_TRUE(kernel->resolveProvider<kivo::provider_prompt_suggestion_executor::PromptSuggestionExecuting>());
  EXPECT_TRUE(kernel->resolveProvider<kivo::provider_setting_view::SettingViewProviding>());
  const auto project = kernel->resolveProvider<kivo::provider_project::ProjectProviding>();
  ASSERT_TRUE(project);
  // An empty optional is the normal state at start-up: the project service exists before a project
  // has been opened.
  EXPECT_EQ(project->currentProject(), std::nullopt);
  // The skill and rule registries start without contributors.
  const auto skills = kernel->resolveProvider<kivo::provider_skill::SkillProviding>();
  ASSERT_TRUE(skills);
  EXPECT_TRUE(skills->contributors().empty());
  const auto rules = kernel->resolveProvider<kivo::provider_agent_rules::AgentRuleProviding>();
  ASSERT_TRUE(rules);
  EXPECT_TRUE(rules->contributors().empty());

  // Developer mode starts off; the web server service reports its port and is not running.
  auto developerMode = kernel->resolveProvider<kivo::provider_developer_mode::DeveloperModeProviding>();
  ASSERT_NE(std::dynamic_pointer_cast<kivo::provider_developer_mode::DefaultDeveloperModeProviding>(developerMode),
            nullptr);
  auto webServer = kernel->resolveProvider<kivo::provider_web_server::WebServerProviding>();
  ASSERT_NE(std::dynamic_pointer_cast<kivo::provider_web_server::DefaultWebServerProviding>(webServer), nullptr);
  EXPECT_EQ(webServer->port(), 8765);
  EXPECT_FALSE(webServer->isRunning());

  // The workspace services: the network over the default session, file opening without handlers,
  // no legacy data.
  EXPECT_NE(std::dynamic_pointer_cast<kivo::provider_network::DefaultNetworkProviding>(
                kernel->resolveProvider<kivo::provider_network::NetworkProviding>()),
            nullptr);
  auto files = std::dynamic_pointer_cast<kivo::provider_external_file::DefaultExternalFileOpening>(
      kernel->resolveProvider<kivo::provider_external_file::ExternalFileOpening>());
  ASSERT_NE(files, nullptr);
  EXPECT_TRUE(files->registrationOrder().empty());
  auto legacy = kernel->resolveProvider<kivo::provider_legacy_data::LegacyDataProviding>();
  ASSERT_NE(legacy, nullptr);
  EXPECT_EQ(legacy->legacyDataRootDirectory(), std::nullopt);
  auto idle = std::dynamic_pointer_cast<kivo::provider_idle_time::IdleTimeService>(
      kernel->resolveProvider<kivo::provider_idle_time::IdleTimeProviding>());
  ASSERT_NE(idle, nullptr);
  // The path is checked twice, as the store reports it and on disk, because registration also
  // creates the directory.
  EXPECT_EQ(idle->store()->directoryURL(), root / "com.vorlane.kivo.plugin.idle-time");
  EXPECT_TRUE(fs::is_directory(root / "com.vorlane.kivo.plugin.idle-time"));

  // The chat section is registered unconditionally: a second run fails there, after the storage
  // and content-view steps ran again without error, and leaves what was registered in place.
  const auto count = kernel->providerCount();
  try {
    factory.registerProviders(kernel);
    // Records the failure without leaving the test, so the checks after the try block still run.
    ADD_FAILURE() << "a second registration succeeded";
  } catch (const kivo::kernel_core::KernelCoreError& error) {
    EXPECT_EQ(error.kind(), kivo::kernel_core::KernelCoreError::Kind::providerAlreadyRegistered);
    // The error carries the name of the service type that was refused. Comparing it pins down the
    // step at which the second run stopped; a registration that failed earlier or later would name
    // another type.
    EXPECT_EQ(error.type(),
              kivo::kernel_core::ServiceType::of<kivo::provider_chat_section::ChatSectionProviding>().name);
  }
  EXPECT_EQ(kernel->providerCount(), count);
  // Equal pointers, not just equal types: the instances from the first run are still the ones in
  // service, so holders of these pointers and new callers keep using the same objects.
  EXPECT_EQ(kernel->resolveProvider<kivo::provider_storage::StorageProviding>(), storage);
  EXPECT_EQ(kernel->resolveProvider<kivo::provider_command::CommandProviding>(), commands);
  EXPECT_EQ(kernel->resolveProvider<kivo::provider_conversation::ConversationManaging>(), conversations);
}

namespace {

// A provider of one model that records the requests it is sent and answers each with "ok".
class RecordingProvider final : public kivo::kit_llm::SuperLLMProvider {
 public:
  // The tests select the model by this id together with "model-a" from providerInfo, so the
  // strings here and in the select calls have to stay the same.
  std::string id() const override { return "recording"; }
  kivo::kit_llm::LLMProviderInfo providerInfo() const override {
    const kivo::kit_llm::LLMModelInfo model("model-a", std::nullopt, std::nullopt, std::nullopt, std::nullopt, true,
                                            false, true, false, std::nullopt);
    return kivo::kit_llm::LLMProviderInfo("recording", "Recording", "", "", {model}, false, std::nullopt, std::nullopt,
                                          kivo::kit_llm::LLMProviderAPIFormat::openAI, "", std::nullopt);
  }
  // The request is stored before the overload check, so an attempt that fails is counted too. With
  // overloadOnce set, one prompt that is retried once leaves two entries in requests: the first
  // ended in the error, the second was answered with "ok".
  kivo::platform::async::Task<kivo::kit_llm::LLMResponse> send(kivo::kit_llm::LLMRequest request) override {
    requests.push_back(std::move(request));
    // std::exchange returns the old flag and clears it in one step: the first call sees true and
    // throws, the next sees false and goes on to the answer.
    if (std::exchange(overloadOnce, false)) throw kivo::kit_llm::VendorAPIError::httpStatus(529, "Overloaded");
    co_return kivo::kit_llm::LLMResponse{.content = "ok"};
  }
  std::vector<kivo::kit_llm::LLMRequest> requests;
  bool overloadOnce = false;  // the first request fails as a busy service would
};

template <class P>
void replaceService(KernelCoreContainer& kernel, std::shared_ptr<P> service) {
  // The old service has to go first, because the kernel can refuse a second registration of a type
  // with providerAlreadyRegistered. P is the interface and is named by the caller, so a pointer to
  // a concrete class is converted and registered under the type that others resolve.
  kernel.unregisterProvider<P>();
  kernel.registerProvider<P>(std::move(service));
}

}  // namespace

TEST(DefaultProviderFactory, TheAgentLoopWorksWithTheServicesPluginsPutInPlaceOfTheDefaults) {
  // Declared before the kernel, so that it is destroyed after it and is still there while the
  // services are torn down.
  kivo::platform::async::ScopedMainActor main;
  auto kernel = std::make_shared<KernelCoreContainer>();
  // The factory is a temporary that is gone after this statement; the kernel goes on with the
  // services it registered.
  DefaultProviderFactory(kivo::test::makeTempDirectory("replaced") / "db_production_v6").registerProviders(kernel);

  // What the conversation and LLM manager plugins do while they boot.
  auto conversations = std::make_shared<kivo::provider_conversation::DefaultConversationManager>();
  // The swap comes after registration, when the default agent loop already exists. A loop that had
  // kept the managers it was created beside would not find the conversation or the provider set up
  // here, and no request would be recorded.
  replaceService<kivo::provider_conversation::ConversationManaging>(*kernel, conversations);
  auto llmManager = std::make_shared<kivo::provider_llm_manager::DefaultLLMManager>();
  auto provider = std::make_shared<RecordingProvider>();
  llmManager->registerProvider(provider);
  // Selects by provider id and model id, so the provider is registered first.
  llmManager->select("recording", "model-a", kivo::provider_llm_manager::ModelSelectionReason::userSelected);
  replaceService<kivo::provider_llm_manager::LLMManaging>(*kernel, llmManager);

  const auto conversation = conversations->createConversation("Test", std::nullopt, std::nullopt, std::nullopt);
  // Set before the message is inserted, because the inserted message is what starts the turn. The
  // value is stored in the replacing manager, not in the default one, so seeing "xhigh" in the
  // request shows which manager was asked.
  conversations->setReasoningEffort(kivo::provider_conversation::ReasoningEffort::xhigh, conversation);
  kernel->resolveProvider<kivo::provider_message::MessageManaging>()->insertMessage(
      kivo::provider_message::Message{.id = kivo::platform::foundation::UUID::random(),
                                      .conversationID = conversation,
                                      .role = kivo::provider_message::MessageRole::user,
                                      .content = "Hello",
                                      .createdAt = kivo::platform::foundation::Date::now()},
      conversation);
  main.runUntilIdle();  // the stored prompt starts a turn of the agent loop registered at start-up

  // Stops the test when the count is wrong, since the checks below index the first request.
  ASSERT_EQ(provider->requests.size(), 1u) << "the request goes through the LLM manager in place now";
  EXPECT_EQ(provider->requests[0].model, "model-a");
  EXPECT_EQ(provider->requests[0].reasoningEffort, "xhigh") << "the conversation's settings come from its manager";
}

TEST(ACPPluginFactory, TheAgentLoopEngineServesOverThePersistentMessageStore) {
  kivo::platform::async::ScopedMainActor main;
  auto kernel = std::make_shared<KernelCoreContainer>();
  DefaultProviderFactory(kivo::test::makeTempDirectory("engine") / "db_production_v6").registerProviders(kernel);
  auto llmManager = std::make_shared<kivo::provider_llm_manager::DefaultLLMManager>();
  auto provider = std::make_shared<RecordingProvider>();
  // Makes the first request end with status 529, which gives the retry plugin something to do.
  provider->overloadOnce = true;
  llmManager->registerProvider(provider);
  llmManager->select("recording", "model-a", kivo::provider_llm_manager::ModelSelectionReason::userSelected);
  // Done before the plugins start, so the recording provider is already behind the LLM manager
  // when they boot.
  replaceService<kivo::provider_llm_manager::LLMManaging>(*kernel, llmManager);

  // In the server's order: the store, then the engine over it (the same order, listed first).
  kernel->start({std::make_shared<kivo::plugin_message_manager::MessageManagerPlugin>(),
                 std::make_shared<kivo::plugin_agent_loop::PluginAgentLoop>(),
                 std::make_shared<kivo::plugin_agent_loop_retry::AgentLoopRetryPlugin>()});

  // Resolved again after the start: the service under this interface is now the engine's own
  // class, which the plugin put in place while booting.
  EXPECT_NE(std::dynamic_pointer_cast<kivo::plugin_agent_loop::AgentLoopManager>(
                kernel->resolveProvider<kivo::provider_agent_loop::AgentLoopProviding>()),
            nullptr);
  EXPECT_NE(kernel->resolveProvider<kivo::provider_agent_loop::AgentLoopRetryLifecycleProviding>(), nullptr);
  const auto messages = kernel->resolveProvider<kivo::provider_message::MessageManaging>();
  // The message store has been replaced as well. The test inserts and reads through this pointer,
  // so the prompt and the answer pass through the plugin's store, not the default one.
  ASSERT_NE(std::dynamic_pointer_cast<kivo::plugin_message_manager::MessageManager>(messages), nullptr);

  const auto conversations = kernel->resolveProvider<kivo::provider_conversation::ConversationManaging>();
  const auto conversation = conversations->createConversation("Test", std::nullopt, std::nullopt, std::nullopt);
  messages->insertMessage(kivo::provider_message::Message{.id = kivo::platform::foundation::UUID::random(),
                                                          .conversationID = conversation,
                                                          .role = kivo::provider_message::MessageRole::user,
                                                          .content = "Hello",
                                                          .createdAt = kivo::platform::foundation::Date::now()},
                          conversation);
  // Three steps make up the retry. This run takes the turn as far as the failed request and leaves
  // the retry waiting; advancing the clock by two seconds passes the back-off of at most one; the
  // run after that sends the second request. Without the advance the count below would stay at
  // one.
  main.runUntilIdle();
  // The retry waits its back-off (at most a second for the first) on the main actor's clock.
  main.advance(std::chrono::seconds(2));
  main.runUntilIdle();

  // The stored prompt starts a turn of the engine; its transient failure is retried by the retry
  // plugin, which observes that engine and not the default it replaced.
  ASSERT_EQ(provider->requests.size(), 2u);
  const auto stored = messages->messages(conversation);
  // back() needs at least one element.
  ASSERT_FALSE(stored.empty());
  // The last stored message is the answer to the second request, so the failed attempt has left
  // nothing behind it.
  EXPECT_EQ(stored.back().role, kivo::provider_message::MessageRole::assistant);
  EXPECT_EQ(stored.back().content, "ok");
}

// The engine replaces the in-memory agent loop after the message store has booted and before the
// plugins that take the agent loop at their own boot: the message sender, whose turns would
// otherwise wait on a loop that never runs them, and the ask-user section.
TEST(ACPPluginFactory, TheAgentLoopBootsAfterTheMessageStoreAndBeforeThePluginsThatUseIt) {
  // Needed just to work out the order: no plugin is started, so neither a main actor nor a data
  // directory is set up.
  KernelCoreContainer kernel;
  const auto order = kernel.resolveStartOrder(ACPPluginFactory().makePlugins());
  // Returns the index in the start order. For an unknown id it reports a failure that names the id
  // and returns the size of the list. That number would still count as greater than the engine's
  // position, so the check inside, not the comparison by the caller, is what notices a missing
  // plugin.
  const auto position = [&](const std::string& id) {
    const auto found = std::find_if(order.begin(), order.end(), [&](const auto& plugin) { return plugin->id() == id; });
    EXPECT_NE(found, order.end()) << id;
    return found - order.begin();
  };
  const auto engine = position("com.vorlane.kivo.plugin.agent-loop");
  EXPECT_LT(position("com.vorlane.kivo.plugin.message-store"), engine);
  for (const char* user : {"com.vorlane.kivo.plugin.message-sender", "com.vorlane.kivo.plugin.ask-user",
                           "com.vorlane.kivo.plugin.agent-loop-retry"})
    EXPECT_GT(position(user), engine) << user;
}

TEST(KernelFactory, TheHeadlessManifestIsAConstantDescription) {
  auto providers = std::make_shared<DefaultProviderFactory>();
  auto plugins = std::make_shared<ACPPluginFactory>();
  // Both manifests are built from the same two factories, so a difference between them could not
  // come from their input.
  auto a = KernelFactory::makeManifest(providers, plugins);
  auto b = KernelFactory::makeManifest(providers, plugins);
  EXPECT_EQ(a.identity, b.identity);
  EXPECT_EQ(a.identity.appName, "Kivo ACP");
  EXPECT_EQ(a.identity.loggerSubsystem, "com.vorlane.kivo");
  EXPECT_EQ(a.storage.stateStorePluginID, "com.vorlane.kivo.plugin.plugin-manager");
  // at() throws when the key is absent, which also fails the test. The entry maps the plugin's id
  // to the older directory names whose content it takes over; here that is the single name
  // "ToolManager".
  EXPECT_EQ(a.storage.legacyDirectoryMigrations.at("com.vorlane.kivo.plugin.tool-manager"),
            std::vector<std::string>{"ToolManager"});
  // The key is the id in use now and the value is the older id of the same plugin.
  EXPECT_EQ(a.legacyPluginIDAliases.at("com.vorlane.kivo.plugin.caffeinate"), "Caffeinate");
  EXPECT_TRUE(a.features.skipsSharedRootViewWiring);
  EXPECT_FALSE(a.features.showsSettingsToolbarButton);
  EXPECT_EQ(a.rootViewLayout.emptyStateTitle, "当前没有可显示的内容");
  // The manifest makes plugins on request and does not carry finished ones. Both temporary lists
  // live until the comparison is done, so the two addresses cannot match through reused memory.
  EXPECT_NE(a.makePlugins().front(), b.makePlugins().front());
}

// The real headless kernel, in-process: every workbench service of the headless minimum is in
// service, the chat section follows the conversation manager in service, and a second boot on the
// same data root registers nothing twice.
TEST(KernelFactory, TheHeadlessKernelBootsWithTheWorkbenchServicesTwiceOnOneDataRoot) {
  kivo::platform::async::ScopedMainActor main;
  // Runs once, before the first boot, and writes below the directory named by XDG_CONFIG_HOME, so
  // both passes find the same files.
  kivo::test::writeLoopbackProviderHosts(std::getenv("XDG_CONFIG_HOME"));
  for (int boot = 0; boot < 2; ++boot) {
    SCOPED_TRACE(boot);
    // No root is passed to the provider factory, unlike in the tests above, so both passes use its
    // default location. The manifest, the factories and the kernel are new in each pass; what
    // carries over is the data on disk.
    auto manifest =
        KernelFactory::makeManifest(std::make_shared<DefaultProviderFactory>(), std::make_shared<ACPPluginFactory>());
    auto assembling = kivo::platform::async::spawn(kivo::kivo_factory::KernelAssembler::assemble(std::move(manifest)));
    main.runUntilIdle();
    // Assembling is a task that moves forward while the main actor runs. If it were still waiting
    // for something once the actor is idle, the test would stop here and not ask for a result.
    ASSERT_TRUE(assembling.isFinished());
    const auto kernel = assembling.result();

    EXPECT_TRUE(kernel->resolveProvider<kivo::provider_root_view::RootViewProviding>());
    EXPECT_TRUE(kernel->resolveProvider<kivo::provider_content_view::ContentViewProviding>());
    EXPECT_TRUE(kernel->resolveProvider<kivo::provider_activity_bar::ActivityBarProviding>());
    EXPECT_TRUE(kernel->resolveProvider<kivo::provider_toolbar::ToolbarProviding>());
    EXPECT_TRUE(kernel->resolveProvider<kivo::provider_rail_view::RailViewProviding>());
    const auto settings = kernel->resolveProvider<kivo::provider_setting_view::SettingViewProviding>();
    ASSERT_TRUE(settings);
    // The agent server's own page is registered though no window shows it here.
    const auto entries = settings->entries();
    // Searches by id, not by position, since the number and order of the other pages do not matter
    // here.
    const auto acp = std::find_if(entries.begin(), entries.end(),
                                  [](const auto& entry) { return entry.id == "com.vorlane.kivo.plugin.acp.settings"; });
    // The iterator is dereferenced below, so a missing page has to end the test here.
    ASSERT_NE(acp, entries.end());
    EXPECT_EQ(acp->title, "ACP");
    EXPECT_EQ(acp->systemImage, "terminal");
    EXPECT_EQ(acp->order, 250);
    EXPECT_FALSE(acp->group);
    EXPECT_TRUE(acp->makeDetailView());
    // The search above stops at the first match and would not notice a second one. The count does,
    // and it matters most in the second pass, where the data of the first already exists.
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                            [](const auto& entry) { return entry.id == "com.vorlane.kivo.plugin.acp.settings"; }),
              1);
    EXPECT_TRUE(kernel->resolveProvider<kivo::provider_theme::ThemeProviding>());
    EXPECT_TRUE(kernel->resolveProvider<kivo::provider_logo::LogoProviding>());
    EXPECT_TRUE(kernel->resolveProvider<kivo::provider_menu_bar::MenuBarProviding>());
    EXPECT_TRUE(kernel->resolveProvider<kivo::provider_docs_view::DocsViewProviding>());
    EXPECT_TRUE(kernel->resolveProvider<kivo::provider_conversation_input::ConversationInputProviding>());
    EXPECT_TRUE(kernel->resolveProvider<kivo::provider_message_rendering::MessageRenderingProviding>());
    EXPECT_TRUE(kernel->resolveProvider<kivo::provider_message_rendering::ToolCallRenderingProviding>());
    EXPECT_TRUE(kernel->resolveProvider<kivo::provider_prompt_suggestion::PromptSuggestionProviding>());
    EXPECT_TRUE(kernel->resolveProvider<kivo::provider_prompt_suggestion_executor::PromptSuggestionExecuting>());
    const auto chat = kernel->resolveProvider<kivo::provider_chat_section::ChatSectionProviding>();
    ASSERT_TRUE(chat);

    // The manager in service is the conversation store's, not the start-up default.
    const auto conversations = kernel->resolveProvider<kivo::provider_conversation::ConversationManaging>();
    EXPECT_EQ(std::dynamic_pointer_cast<kivo::provider_conversation::DefaultConversationManager>(conversations),
              nullptr);
    // Puts the selection into a known state, whatever the boot left behind. The header is then
    // checked with no selection and again with one, so its visibility has to change with the
    // manager that is in service.
    conversations->deselectConversation();
    EXPECT_FALSE(chat->isHeaderVisible());
    const auto conversation = conversations->createConversation("c", std::nullopt, std::nullopt, std::nullopt);
    conversations->selectConversation(conversation);
    EXPECT_TRUE(chat->isHeaderVisible());

    // The plugins are stopped before the next pass assembles another kernel over the same data. As
    // with assembling, the task finishes while the main actor runs.
    auto stopping = kivo::platform::async::spawn(kernel->stopPluginsAsync(std::nullopt));
    main.runUntilIdle();
    ASSERT_TRUE(stopping.isFinished());
    stopping.result();
  }
}

namespace {

// Builds new factories on each call, so two kernels have nothing in common but the stored data.
// The check is an EXPECT because the ASSERT macros leave with a plain return, which a function
// with a return value does not allow. Callers test the pointer themselves.
std::shared_ptr<KernelCoreContainer> assembleHeadlessKernel(kivo::platform::async::ScopedMainActor& main) {
  auto manifest = KernelFactory::makeManifest(std::make_shared<DefaultProviderFactory>(), std::make_shared<ACPPluginFactory>());
  auto assembling = kivo::platform::async::spawn(kivo::kivo_factory::KernelAssembler::assemble(std::move(manifest)));
  main.runUntilIdle();
  EXPECT_TRUE(assembling.isFinished());
  return assembling.result();
}

// Takes the kernel by reference, so the caller's pointer keeps it alive while the plugins stop. A
// failed ASSERT in here leaves this helper, not the test that called it.
void stopKernel(kivo::platform::async::ScopedMainActor& main, KernelCoreContainer& kernel) {
  auto stopping = kivo::platform::async::spawn(kernel.stopPluginsAsync(std::nullopt));
  main.runUntilIdle();
  ASSERT_TRUE(stopping.isFinished());
  stopping.result();
}

}  // namespace

// The plugin manager's page in the server's kernel: its entry and suggestion are there, and what
// the page switches stays so when the server starts again on the same data: on after a restart,
// then off after the next one.
TEST(KernelFactory, APluginSwitchedInThePluginManagerStaysSoAfterARestart) {
  using kivo::plugin_plugin_manager::PluginManagerPlugin;
  kivo::platform::async::ScopedMainActor main;
  kivo::test::writeLoopbackProviderHosts(std::getenv("XDG_CONFIG_HOME"));
  // Filled in the first pass and kept for the later boots, so the same plugin is followed even if
  // the page lists its plugins in another order after a restart.
  std::string switched;
  // The first pass expects the plugin off (!true) and switches it on; the second boots on that
  // data, expects it on (!false) and switches it off. Each pass thus checks what the one before it
  // saved, and the boot after the loop checks the last change.
  for (const bool turnOn : {true, false}) {
    SCOPED_TRACE(turnOn);
    const auto kernel = assembleHeadlessKernel(main);
    ASSERT_TRUE(kernel);
    // The kernel returns plugins through their common interface; the cast reaches the page's model
    // and the id of its suggestion.
    const auto manager = std::dynamic_pointer_cast<PluginManagerPlugin>(kernel->plugin(PluginManagerPlugin::defaultPluginID));
    ASSERT_TRUE(manager);
    const auto entries = kernel->resolveProvider<kivo::provider_setting_view::SettingViewProviding>()->entries();
    // Counts the entries, since a page registered twice after a restart would still be found by a
    // plain search.
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(), [](const auto& entry) { return entry.id == "plugin-manager"; }), 1);
    const auto& suggestions = kernel->resolveProvider<kivo::provider_prompt_suggestion::PromptSuggestionProviding>()->suggestions();
    EXPECT_TRUE(std::any_of(suggestions.begin(), suggestions.end(),
                            [&](const auto& suggestion) { return suggestion.id == manager->browseSuggestionID(); }));
    const auto model = manager->viewModel();
    ASSERT_TRUE(model);
    // front() below needs at least one plugin in the list.
    ASSERT_FALSE(model->plugins().empty()) << "the server has a switchable plugin";
    if (switched.empty()) switched = model->plugins().front().id();
    // The state the previous run left (none before the first: the plugin's default, off).
    EXPECT_EQ(kernel->isPluginEnabled(switched), !turnOn) << switched;
    // Goes through the page's model, as a click on the switch would, and not through the kernel
    // directly. The change is read after the main actor has run, and repeated runs also pick up
    // work that reaches the actor after an earlier one had gone idle.
    model->setEnabled(turnOn, switched);
    for (int i = 0; i < 10; ++i) main.runUntilIdle();
    EXPECT_EQ(kernel->isPluginEnabled(switched), turnOn);
    // The model reports a failed switch through this message, so it is checked along with the
    // state.
    EXPECT_FALSE(model->errorMessage());
    // Ends this run before the next pass assembles a kernel on the same data, which is what makes
    // the next boot a restart.
    stopKernel(main, *kernel);
  }
  // The switch to off made in the second pass has been seen only in the kernel that made it. This
  // third boot reads it back from the stored data and shows that the earlier "on" does not return.
  const auto kernel = assembleHeadlessKernel(main);
  ASSERT_TRUE(kernel);
  EXPECT_FALSE(kernel->isPluginEnabled(switched)) << switched;
  const auto manager = std::dynamic_pointer_cast<PluginManagerPlugin>(kernel->plugin(PluginManagerPlugin::defaultPluginID));
  ASSERT_TRUE(manager && manager->viewModel());
  // The kernel's answer and the page's own list are both read, because the switch shown to the
  // user comes from the list.
  for (const auto& item : manager->viewModel()->plugins())
    if (item.id() == switched) {
      EXPECT_FALSE(item.isEnabled);
    }
  stopKernel(main, *kernel);
}
