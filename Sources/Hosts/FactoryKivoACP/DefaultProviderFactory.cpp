/*
 * Fills a kernel with the default services the agent server runs on. The make functions each build
 * one default, and registerProviders calls many of them in a fixed order, because later services
 * are built from earlier ones: storage comes first, then conversations, messages, the language
 * model and tool managers, and only then the agent loop that uses them. Some services are
 * registered only when the kernel has none yet, others outright. Services that plugins may replace
 * are passed on as lookups made at use, with the default as the starting point.
 */
#include "FactoryKivoACP/KernelFactory.hpp"
#include "FactoryKivoACP/ProviderFactory.hpp"
#include "KernelCore/KernelCoreContainer.hpp"
#include "KernelCore/KernelCoreError.hpp"
#include "KernelCore/ServiceAtUse.hpp"
#include "KitLLM/Provider/DefaultLLMProviding.hpp"
#include "PluginRootView/KivoRootViewProvider.hpp"
#include "ProviderActivityBar/DefaultActivityBarProviding.hpp"
#include "ProviderAgentLoop/DefaultAgentLoopProvider.hpp"
#include "ProviderAgentRules/DefaultAgentRuleProvider.hpp"
#include "ProviderChatSection/DefaultChatSectionProviding.hpp"
#include "ProviderCommand/DefaultCommandProviding.hpp"
#include "ProviderContentView/DefaultContentViewProviding.hpp"
#include "ProviderConversation/DefaultConversationManager.hpp"
#include "ProviderConversationInput/DefaultConversationInputProvider.hpp"
#include "ProviderDeveloperMode/DefaultDeveloperModeProviding.hpp"
#include "ProviderDocsView/DefaultDocsViewProviding.hpp"
#include "ProviderExternalFile/DefaultExternalFileOpening.hpp"
#include "ProviderIdleTime/IdleTimeService.hpp"
#include "ProviderLLMContext/PassthroughLLMContextProvider.hpp"
#include "ProviderLLMManager/DefaultLLMManager.hpp"
#include "ProviderLegacyData/DefaultLegacyDataProviding.hpp"
#include "ProviderLifecycleHooks/DefaultLifecycleHooksProvider.hpp"
#include "ProviderLogo/DefaultLogoProviding.hpp"
#include "ProviderMenuBar/DefaultMenuBarProviding.hpp"
#include "ProviderMessage/DefaultMessageManager.hpp"
#include "ProviderMessageRendering/DefaultMessageRenderingProviding.hpp"
#include "ProviderMessageRendering/DefaultToolCallRenderingProviding.hpp"
#include "ProviderMessageSender/DefaultMessageSender.hpp"
#include "ProviderMessageStreaming/DefaultMessageStreamingProviding.hpp"
#include "ProviderNetwork/DefaultNetworkProviding.hpp"
#include "ProviderPluginControl/DefaultPluginControlling.hpp"
#include "ProviderPluginManaging/DefaultPluginManager.hpp"
#include "ProviderProject/DefaultProjectProvider.hpp"
#include "ProviderPromptSuggestion/DefaultPromptSuggestionProvider.hpp"
#include "ProviderPromptSuggestionExecutor/DefaultPromptSuggestionExecutor.hpp"
#include "ProviderRailView/DefaultRailViewProviding.hpp"
#include "ProviderSettingView/DefaultSettingViewProviding.hpp"
#include "ProviderSkill/DefaultSkillProvider.hpp"
#include "ProviderStorage/DefaultStorageProvider.hpp"
#include "ProviderStorage/PluginEnabledStateStore.hpp"
#include "ProviderToast/DefaultToastProviding.hpp"
#include "ProviderToolManager/DefaultToolManagerProviding.hpp"
#include "ProviderToolbar/DefaultToolbarProviding.hpp"
#include "ProviderWebServer/DefaultWebServerProviding.hpp"

namespace kivo::factory_kivo_acp {

using kernel_core::KernelCoreContainer;
using kernel_core::serviceAtUse;
using provider_command::CommandProviding;
using provider_conversation::ConversationManaging;
using provider_llm_manager::LLMManaging;
using provider_message::MessageManaging;
using provider_plugin_control::DefaultPluginControlling;
using provider_plugin_control::PluginControlling;
using provider_plugin_managing::DefaultPluginManager;
using provider_plugin_managing::PluginManaging;
using provider_storage::StorageProviding;
using provider_toast::ToastProviding;
using provider_tool_manager::ToolManagerProviding;

namespace {

// The ids here select storage directories, so changing one makes its service look in another place
// for its data.
constexpr const char* pluginManagerPluginID = "com.vorlane.kivo.plugin.plugin-manager";
constexpr const char* toolManagerPluginID = "com.vorlane.kivo.plugin.tool-manager";
// The port the web server service reports; nothing listens on it.
constexpr int defaultWebServerPort = 8765;
constexpr const char* idleTimePluginID = "com.vorlane.kivo.plugin.idle-time";

// Builds and registers a service only when the kernel resolves none for P, so one registered
// beforehand stays and make is not even called. P has to be named at the call, because it cannot
// be deduced from a lambda that still has to convert to std::function.
template <class P>
void registerIfAbsent(KernelCoreContainer& kernel, const std::function<std::shared_ptr<P>()>& make) {
  if (!kernel.resolveProvider<P>()) kernel.registerProvider<P>(make());
}

}  // namespace

// The one default here that depends on the factory's own state: the root directory it was given
// decides where the data goes.
std::shared_ptr<StorageProviding> DefaultProviderFactory::makeStorageProvider() const {
  return std::make_shared<provider_storage::DefaultStorageProvider>(dataRootDirectory_);
}

std::shared_ptr<ConversationManaging> DefaultProviderFactory::makeConversationManager() const {
  return std::make_shared<provider_conversation::DefaultConversationManager>();
}

std::shared_ptr<MessageManaging> DefaultProviderFactory::makeMessageManager() const {
  return std::make_shared<provider_message::DefaultMessageManager>();
}

// The three services come from the caller and are moved on into the sender, so the caller chooses
// which conversations, messages and loop it works with. registerProviders does not register a
// sender itself.
std::shared_ptr<provider_message_sender::MessageSendingProviding> DefaultProviderFactory::makeMessageSender(
    std::shared_ptr<ConversationManaging> conversations, std::shared_ptr<MessageManaging> messages,
    std::shared_ptr<provider_agent_loop::AgentLoopProviding> agentLoop) const {
  return provider_message_sender::DefaultMessageSender::make(std::move(conversations), std::move(messages),
                                                             std::move(agentLoop));
}

std::shared_ptr<kit_llm::SuperLLMProvider> DefaultProviderFactory::makeLLMProvider() const {
  return std::make_shared<kit_llm::DefaultLLMProviding>("default");
}

std::shared_ptr<LLMManaging> DefaultProviderFactory::makeLLMManager() const {
  return std::make_shared<provider_llm_manager::DefaultLLMManager>();
}

std::shared_ptr<ToolManagerProviding> DefaultProviderFactory::makeToolManager() const {
  return std::make_shared<provider_tool_manager::DefaultToolManagerProviding>();
}

std::shared_ptr<ToastProviding> DefaultProviderFactory::makeToastProvider() const {
  return std::make_shared<provider_toast::DefaultToastProviding>();
}

std::shared_ptr<CommandProviding> DefaultProviderFactory::makeCommandProvider() const {
  return std::make_shared<provider_command::DefaultCommandProviding>();
}

// Used twice in registerProviders: to register the default, and as a fallback when the kernel
// still resolves none.
std::shared_ptr<PluginControlling> DefaultProviderFactory::makePluginControlling(
    const std::shared_ptr<KernelCoreContainer>& kernel) const {
  return std::make_shared<DefaultPluginControlling>(kernel);
}

// Takes the controlling service from outside, so that the manager works through the same one the
// kernel hands out.
std::shared_ptr<PluginManaging> DefaultProviderFactory::makePluginManager(
    const std::shared_ptr<KernelCoreContainer>& kernel, std::shared_ptr<PluginControlling> controlling) const {
  return DefaultPluginManager::make(kernel, std::move(controlling));
}

std::shared_ptr<provider_content_view::ContentViewProviding> DefaultProviderFactory::makeContentViewProvider() const {
  return std::make_shared<provider_content_view::DefaultContentViewProviding>();
}

std::shared_ptr<provider_chat_section::ChatSectionProviding> DefaultProviderFactory::makeChatSectionProvider() const {
  return std::make_shared<provider_chat_section::DefaultChatSectionProviding>();
}

std::shared_ptr<provider_docs_view::DocsViewProviding> DefaultProviderFactory::makeDocsViewProvider() const {
  return std::make_shared<provider_docs_view::DefaultDocsViewProviding>();
}

std::shared_ptr<provider_menu_bar::MenuBarProviding> DefaultProviderFactory::makeMenuBarProvider() const {
  return std::make_shared<provider_menu_bar::DefaultMenuBarProviding>();
}

std::shared_ptr<provider_logo::LogoProviding> DefaultProviderFactory::makeLogoProvider() const {
  return std::make_shared<provider_logo::DefaultLogoProviding>();
}

// Starts with the full set of toolbar categories, so none is left out by default.
std::shared_ptr<provider_toolbar::ToolbarProviding> DefaultProviderFactory::makeToolbarProvider() const {
  return std::make_shared<provider_toolbar::DefaultToolbarProviding>(provider_toolbar::allToolbarItemCategorySet());
}

// The implementation comes from the root view plugin's own module, while the other defaults here
// come from provider or kit modules.
std::shared_ptr<provider_root_view::RootViewProviding> DefaultProviderFactory::makeRootViewProvider() const {
  return std::make_shared<plugin_root_view::KivoRootViewProvider>();
}

std::shared_ptr<provider_activity_bar::ActivityBarProviding> DefaultProviderFactory::makeActivityBarProvider() const {
  return std::make_shared<provider_activity_bar::DefaultActivityBarProviding>();
}

// The category list is copied into a std::set, the form the constructor takes. The last two
// arguments are left empty.
std::shared_ptr<provider_rail_view::RailViewProviding> DefaultProviderFactory::makeRailViewProvider() const {
  const auto& categories = provider_rail_view::allRailViewCategories();
  return std::make_shared<provider_rail_view::DefaultRailViewProviding>(
      std::set<provider_rail_view::RailViewCategory>(categories.begin(), categories.end()), std::nullopt, nullptr);
}

std::shared_ptr<provider_setting_view::SettingViewProviding> DefaultProviderFactory::makeSettingViewProvider() const {
  return std::make_shared<provider_setting_view::DefaultSettingViewProviding>();
}

std::shared_ptr<provider_conversation_input::ConversationInputProviding>
DefaultProviderFactory::makeConversationInputProvider() const {
  return std::make_shared<provider_conversation_input::DefaultConversationInputProvider>();
}

std::shared_ptr<provider_message_rendering::MessageRenderingProviding>
DefaultProviderFactory::makeMessageRenderingProvider() const {
  return std::make_shared<provider_message_rendering::DefaultMessageRenderingProviding>();
}

std::shared_ptr<provider_message_rendering::ToolCallRenderingProviding>
DefaultProviderFactory::makeToolCallRenderingProvider() const {
  return std::make_shared<provider_message_rendering::DefaultToolCallRenderingProviding>();
}

std::shared_ptr<provider_prompt_suggestion::PromptSuggestionProviding>
DefaultProviderFactory::makePromptSuggestionProvider() const {
  return std::make_shared<provider_prompt_suggestion::DefaultPromptSuggestionProvider>();
}

// The order of the steps matters: a service must be registered before a later step resolves it
// from the kernel. A step that throws ends the method and leaves the services registered so far in
// the kernel.
void DefaultProviderFactory::registerProviders(const std::shared_ptr<KernelCoreContainer>& kernel) const {
  registerIfAbsent<StorageProviding>(*kernel, [this] { return makeStorageProvider(); });
  // Resolved again and not taken from the factory, so that a storage service registered beforehand
  // is the one used. The migration runs before the state store is made on the directory of the
  // same id, so the store starts from the migrated data.
  if (auto storage = kernel->resolveProvider<StorageProviding>()) {
    storage->migratePluginData(pluginManagerPluginID, {"PluginManager"});
    kernel->setStateStore(
        std::make_shared<provider_storage::PluginEnabledStateStore>(storage->directory(pluginManagerPluginID)));
    kernel->setLegacyPluginIDAliases(KernelFactory::legacyPluginIDAliases());
  }
  // A content view service registered beforehand is kept, while the chat section on the next line
  // is registered outright.
  registerIfAbsent<provider_content_view::ContentViewProviding>(*kernel, [this] { return makeContentViewProvider(); });
  kernel->registerProvider<provider_chat_section::ChatSectionProviding>(makeChatSectionProvider());
  // The conversation, message, language model and tool managers are also kept in locals, because
  // the agent loop below needs each as the default behind its lookup at use.
  const auto conversations = makeConversationManager();
  kernel->registerProvider<ConversationManaging>(conversations);
  const auto messages = makeMessageManager();
  kernel->registerProvider<MessageManaging>(messages);
  // The history is read from the message service in place at each preparation, not from the
  // in-memory one made here, which the message store replaces when it boots.
  kernel->registerProvider<provider_llm_context::LLMContextProviding>(
      std::make_shared<provider_llm_context::PassthroughLLMContextProvider>(
          serviceAtUse<MessageManaging>(*kernel, messages)));
  // Registered under the general provider interface, so code that resolves it does not depend on
  // the default class.
  kernel->registerProvider<kit_llm::SuperLLMProvider>(makeLLMProvider());
  // Has to come before the agent loop is made, which resolves this service from the kernel and has
  // no local to fall back on.
  kernel->registerProvider<provider_message_streaming::MessageStreamingProviding>(
      std::make_shared<provider_message_streaming::DefaultMessageStreamingProviding>());
  kernel->registerProvider<provider_lifecycle_hooks::LifecycleHooksProviding>(
      std::make_shared<provider_lifecycle_hooks::DefaultLifecycleHooksProvider>());
  const auto llmManager = makeLLMManager();
  kernel->registerProvider<LLMManaging>(llmManager);
  // Made here as the concrete class, not through makeToolManager(), because the record store is
  // set on it before it is registered under its interface.
  const auto toolManager = std::make_shared<provider_tool_manager::DefaultToolManagerProviding>();
  // Same order as for the plugin manager: migrate first, then make the record store on the
  // directory. Without a storage service this step is skipped, and the check further down ends the
  // boot.
  if (auto storage = kernel->resolveProvider<StorageProviding>()) {
    storage->migratePluginData(toolManagerPluginID, {"ToolManager"});
    toolManager->setRecordStore(
        provider_tool_manager::ToolCallRecordStore::make(storage->directory(toolManagerPluginID)));
  }
  // Registered only after its record store is set, so whoever resolves it gets a tool manager that
  // is already set up.
  kernel->registerProvider<ToolManagerProviding>(toolManager);
  // The loop asks the kernel for its services at every use: plugins replace several of these
  // defaults while they boot, and the loop has to work with the replacements.
  const auto agentLoop = provider_agent_loop::DefaultAgentLoopProvider::make({
      .messages = serviceAtUse<MessageManaging>(*kernel, messages),
      .llmManager = serviceAtUse<LLMManaging>(*kernel, llmManager),
      .toolManager = serviceAtUse<ToolManagerProviding>(*kernel, toolManager),
      .streaming =
          serviceAtUse(*kernel, kernel->resolveProvider<provider_message_streaming::MessageStreamingProviding>()),
      .conversations = serviceAtUse<ConversationManaging>(*kernel, conversations),
  });
  // Unlike the services above, the hooks are resolved once and handed over as they are now, not
  // wrapped in a lookup at each use.
  if (auto hooks = kernel->resolveProvider<provider_lifecycle_hooks::LifecycleHooksProviding>()) {
    agentLoop->setLifecycleHooks(std::move(hooks));
  }
  // The loop becomes visible to others only now, with its services and hooks in place.
  kernel->registerProvider<provider_agent_loop::AgentLoopProviding>(agentLoop);
  kernel->registerProvider<provider_conversation_input::ConversationInputProviding>(makeConversationInputProvider());
  kernel->registerProvider<provider_message_rendering::MessageRenderingProviding>(makeMessageRenderingProvider());
  kernel->registerProvider<provider_message_rendering::ToolCallRenderingProviding>(makeToolCallRenderingProvider());
  kernel->registerProvider<provider_prompt_suggestion::PromptSuggestionProviding>(makePromptSuggestionProvider());
  // Gets the kernel itself and not single services, so its constructor needs none of them passed
  // in.
  kernel->registerProvider<provider_prompt_suggestion_executor::PromptSuggestionExecuting>(
      std::make_shared<provider_prompt_suggestion_executor::DefaultPromptSuggestionExecutor>(kernel));

  // The steps above skip their storage work when there is none, but the idle time service below
  // uses storage without a check. This stops the boot here with an error that names the service,
  // before a null pointer could be used.
  if (!kernel->resolveProvider<StorageProviding>()) {
    throw kernel_core::KernelCoreError::providerNotRegistered(kernel_core::ServiceType::of<StorageProviding>().name);
  }
  kernel->registerProvider<CommandProviding>(makeCommandProvider());

  // The lambdas capture by reference, which is fine because registerIfAbsent calls them before it
  // returns, or not at all.
  registerIfAbsent<PluginControlling>(*kernel, [&] { return makePluginControlling(kernel); });
  // Read back from the kernel, so the plugin manager gets the service that was registered, whether
  // it is the default or one from before.
  auto controlling = kernel->resolveProvider<PluginControlling>();
  // Makes sure the plugin manager is never given a null controlling service, even if the kernel
  // resolves none after the step above. An instance made here is not registered.
  if (!controlling) controlling = makePluginControlling(kernel);
  // Must follow the two steps above, since the lambda passes `controlling` on. If a plugin manager
  // is registered already, the lambda does not run and that manager keeps what it was built with.
  registerIfAbsent<PluginManaging>(*kernel, [&] { return makePluginManager(kernel, controlling); });
  // The interface services from here on give way to ones registered beforehand, so a host can put
  // in its own before calling this method.
  registerIfAbsent<provider_docs_view::DocsViewProviding>(*kernel, [this] { return makeDocsViewProvider(); });
  registerIfAbsent<provider_menu_bar::MenuBarProviding>(*kernel, [this] { return makeMenuBarProvider(); });
  registerIfAbsent<provider_logo::LogoProviding>(*kernel, [this] { return makeLogoProvider(); });
  registerIfAbsent<ToastProviding>(*kernel, [this] { return makeToastProvider(); });
  registerIfAbsent<provider_toolbar::ToolbarProviding>(*kernel, [this] { return makeToolbarProvider(); });
  registerIfAbsent<provider_activity_bar::ActivityBarProviding>(*kernel, [this] { return makeActivityBarProvider(); });
  // The exception in this group: it is registered outright, so a rail view service from before is
  // not kept. Changing it to registerIfAbsent would change which one wins.
  kernel->registerProvider<provider_rail_view::RailViewProviding>(makeRailViewProvider());
  registerIfAbsent<provider_setting_view::SettingViewProviding>(*kernel, [this] { return makeSettingViewProvider(); });
  // From here to the end the services are registered without looking for an earlier one, so they
  // must not be in the kernel already.
  kernel->registerProvider<provider_project::ProjectProviding>(
      std::make_shared<provider_project::DefaultProjectProvider>());
  kernel->registerProvider<provider_skill::SkillProviding>(std::make_shared<provider_skill::DefaultSkillProvider>());
  kernel->registerProvider<provider_agent_rules::AgentRuleProviding>(
      std::make_shared<provider_agent_rules::DefaultAgentRuleProvider>());
  kernel->registerProvider<provider_developer_mode::DeveloperModeProviding>(
      std::make_shared<provider_developer_mode::DefaultDeveloperModeProviding>(false));
  kernel->registerProvider<provider_web_server::WebServerProviding>(
      std::make_shared<provider_web_server::DefaultWebServerProviding>(defaultWebServerPort));

  // The workspace services, each registered outright: a second registration fails the boot.
  kernel->registerProvider<provider_network::NetworkProviding>(
      std::make_shared<provider_network::DefaultNetworkProviding>(platform::http::URLSessionConfiguration{}));
  kernel->registerProvider<provider_external_file::ExternalFileOpening>(
      std::make_shared<provider_external_file::DefaultExternalFileOpening>());
  kernel->registerProvider<provider_legacy_data::LegacyDataProviding>(
      std::make_shared<provider_legacy_data::DefaultLegacyDataProviding>(std::nullopt));
  // Storage can be dereferenced without a test because the check above has thrown if there was
  // none. The activity store gets the directory of the idle time id, apart from those of the
  // plugin and tool managers.
  const auto idleStore =
      provider_idle_time::IdleActivityStore::make(kernel->resolveProvider<StorageProviding>()->directory(idleTimePluginID));
  // The service is built on the store just made. The calendar is read once here and handed to the
  // inferencer as the current one at boot.
  kernel->registerProvider<provider_idle_time::IdleTimeProviding>(provider_idle_time::IdleTimeService::make(
      idleStore, provider_idle_time::RestWindowInferencer(platform::foundation::Calendar::current())));
}

}  // namespace kivo::factory_kivo_acp
