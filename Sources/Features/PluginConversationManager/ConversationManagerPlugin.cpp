/*
 * Swaps the kernel's in-memory conversation service for one backed by a store on disk, and takes
 * the connected parts down again at shutdown. Boot opens the store first, because the manager, the
 * import and the settings objects depend on it, and a failure there ends the boot before anything
 * has been replaced. The manager is then registered in place of the default, the settings page is
 * built on an adapter over it, and a background task imports old data before the first list load.
 * Shutdown saves the manager's state, drains the store's queue and only then releases the objects.
 */
#include "PluginConversationManager/ConversationManagerPlugin.hpp"

#include "KernelCore/KernelCoreContainer.hpp"
#include "KernelCore/KernelCoreEventBus.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Notifications/NotificationCenter.hpp"
#include "PluginConversationManager/ConversationLegacyMigration.hpp"
#include "PluginConversationManager/ConversationManager.hpp"
#include "PluginConversationManager/ConversationMigrationProgressStore.hpp"
#include "PluginConversationManager/ConversationStore.hpp"
#include "PluginConversationManager/ConversationStoreCapabilityAdapter.hpp"
#include "PluginConversationManager/ConversationStoreLocation.hpp"
#include "PluginConversationManager/ConversationStoreObserver.hpp"
#include "PluginConversationManager/ConversationStoreSettingsView.hpp"
#include "PluginConversationManager/ConversationStoreSettingsViewModel.hpp"
#include "PluginConversationManager/V4ConversationReader.hpp"
#include "ProviderAgentLoop/AgentLoopProviding.hpp"
#include "ProviderConversation/ConversationManaging.hpp"
#include "ProviderLLMManager/LLMManaging.hpp"
#include "ProviderMessage/MessageManaging.hpp"
#include "ProviderProject/ProjectProviding.hpp"
#include "ProviderSettingView/SettingViewProviding.hpp"
#include "ProviderStorage/StorageProviding.hpp"
#include "ProviderToolManager/ToolManagerProviding.hpp"

namespace kivo::plugin_conversation_manager {

namespace {
// The conversations page of the settings window.
std::string settingsEntryID() { return std::string(ConversationManagerPlugin::pluginID) + ".settings"; }
}  // namespace

using kernel_core::KernelCoreContainer;
using platform::log::pub;

namespace {

// The kernel's service of type T at the time of the call; none once the kernel is gone.
template <class T>
std::function<std::shared_ptr<T>()> resolverOf(std::weak_ptr<KernelCoreContainer> kernel) {
  // The capture is weak because the kernel holds the manager as a provider and the manager is
  // handed these resolvers. A strong capture could keep kernel and manager alive through each
  // other.
  return [kernel = std::move(kernel)]() -> std::shared_ptr<T> {
    auto strong = kernel.lock();
    // The lookup is repeated on each call, so a provider registered after this boot is found
    // without rebuilding the manager.
    return strong ? strong->resolveProvider<T>() : nullptr;
  };
}

}  // namespace

kernel_core::PluginMetadata ConversationManagerPlugin::pluginMetadata() {
  return kernel_core::PluginMetadata(pluginID, "Conversation Manager",
                                     "对话管理，持久化保存到本地数据库，替代默认的内存实现", "1.0.0",
                                     kernel_core::PluginCategory::chat, kernel_core::PluginStage::preview,
                                     kernel_core::PluginEnablePolicy::required, {});
}

ConversationManagerPlugin::ConversationManagerPlugin() = default;
ConversationManagerPlugin::~ConversationManagerPlugin() = default;

void ConversationManagerPlugin::onBoot(KernelCoreContainer& kernel) {
  const auto storage = kernel.resolveProvider<provider_storage::StorageProviding>();
  const ConversationStoreLocation location = ConversationStoreLocation::resolve(storage.get(), pluginID);

  std::shared_ptr<ConversationStore> store;
  try {
    store = ConversationStore::open(location.directory);
  } catch (...) {
    ConversationManager::logger().error(pub(t()), "ConversationStore 初始化失败，保留默认内存实现");
    // Nothing has been registered and no member has been set at this point. onShutdown then finds
    // empty pointers and skips the matching steps.
    return;
  }

  store_ = store;
  const std::weak_ptr<KernelCoreContainer> weakKernel = kernel.weak_from_this();
  ConversationManager::Dependencies dependencies;
  dependencies.store = store;
  dependencies.dataDirectory = location.directory;
  dependencies.project = kernel.resolveProvider<provider_project::ProjectProviding>();
  dependencies.llmProviderManager = kernel.resolveProvider<provider_llm_manager::LLMManaging>();
  dependencies.messageManager = kernel.resolveProvider<provider_message::MessageManaging>();
  dependencies.toolManager = kernel.resolveProvider<provider_tool_manager::ToolManagerProviding>();
  dependencies.agentTurn = kernel.resolveProvider<provider_agent_loop::AgentLoopProviding>();
  dependencies.eventBus =
      std::make_shared<kernel_core::KernelCoreEventBus>(platform::notifications::NotificationCenter::defaultCenter());
  // The resolvers complement the fixed pointers above: those hold what was registered at boot,
  // these ask the kernel again.
  dependencies.messageManagerResolver = resolverOf<provider_message::MessageManaging>(weakKernel);
  dependencies.agentTurnResolver = resolverOf<provider_agent_loop::AgentLoopProviding>(weakKernel);
  dependencies.toolManagerResolver = resolverOf<provider_tool_manager::ToolManagerProviding>(weakKernel);
  dependencies.llmProviderManagerResolver = resolverOf<provider_llm_manager::LLMManaging>(weakKernel);
  dependencies.stateWriteCoalescing = stateWriteCoalescing;
  auto manager = std::make_shared<ConversationManager>(std::move(dependencies));
  // Held weakly, so this field does not prolong the manager's life. onShutdown has to lock it and
  // skips the flush when the manager is gone.
  manager_ = manager;

  // The old provider must be fetched before it is unregistered, as the kernel could not return it
  // afterwards. The local pointer also keeps it alive until its observers have been handed over.
  const auto previous = kernel.resolveProvider<provider_conversation::ConversationManaging>();
  kernel.unregisterProvider<provider_conversation::ConversationManaging>();
  kernel.registerProvider<provider_conversation::ConversationManaging>(manager);
  // The handover comes after the registration, so the observers move to a manager that is already
  // the one the kernel resolves.
  if (previous) previous->transferObservers(*manager);

  capability_ = std::make_shared<ConversationStoreCapabilityAdapter>(manager);
  viewModel_ = ConversationStoreSettingsViewModel::make(capability_);
  const auto& progress = ConversationMigrationProgressStore::shared();
  observer_ = ConversationStoreObserver::make(capability_, viewModel_, progress);
  migrationProgress_ = progress;
  // The settings registry is optional; without it the model and the observer still exist, but no
  // page is contributed.
  if (kernel.hasProvider<provider_setting_view::SettingViewProviding>())
    kernel.resolveProvider<provider_setting_view::SettingViewProviding>()->registerEntries(
        {provider_setting_view::SettingEntryItem(settingsEntryID(), "Conversations", "bubble.left.and.bubble.right", 7,
                                                 std::nullopt, [model = viewModel_]() -> ui_core::AnyView {
                                                   // The closure has its own shared pointer to the
                                                   // model, so building a view does not depend on
                                                   // `viewModel_`, which shutdown resets.
                                                   return ui_core::AnyView(ConversationStoreSettingsView{model});
                                                 })});

  // The import receives the store itself and not the member, so it can go on after shutdown has
  // reset `store_`.
  auto migration = std::make_shared<ConversationLegacyMigration>(V4ConversationReader::make(location.legacyDataRoot),
                                                                 store, migrationProgress_, location.directory);
  platform::async::spawn([migration, manager]() -> platform::async::Task<void> {
    co_await migration->run();
    // The first load waits for the import to return, so that it can include the conversations just
    // brought over. The closure's strong references keep both objects until then.
    manager->loadInitialConversations();
  });
}

void ConversationManagerPlugin::onShutdown(KernelCoreContainer& kernel) {
  // An empty `viewModel_` means that boot stopped early or shutdown has already run, so there is
  // no entry to remove.
  if (viewModel_ && kernel.hasProvider<provider_setting_view::SettingViewProviding>())
    kernel.resolveProvider<provider_setting_view::SettingViewProviding>()->unregisterEntries({settingsEntryID()});
  if (auto manager = manager_.lock()) manager->flushState();
  // The dispatch below blocks the calling thread until the work queued earlier is finished.
  // Compacting sooner would miss the ledger changes of writes still waiting.
  if (store_) {
    // Behind everything queued on the store: conversations being created, updates, deletions.
    store_->executor()->dispatchSync([store = store_] { store->ledger().compact(); });
    store_.reset();
  }
  // The observer is stopped before the model and the adapter it was built on are released.
  if (observer_) observer_->stop();
  observer_.reset();
  viewModel_.reset();
  capability_.reset();
  migrationProgress_.reset();
}

}  // namespace kivo::plugin_conversation_manager
