/*
 * Connects the context service to the application at boot and takes it out again at shutdown. Boot
 * looks up its four required services before it builds anything, then opens the stores, makes the
 * ledger and the provider over them, and passes these on to the toolbar, the kernel, the turn
 * hook, the tools and the deletion observer. The turn hook and the deletion clean-up hold the
 * provider weakly, so an event that comes after it is gone ends quietly. Shutdown stops the
 * sources of events first and deactivates the provider afterwards.
 */
#include "PluginLLMContext/LLMContextPlugin.hpp"

#include <utility>

#include "KernelCore/KernelCoreContainer.hpp"
#include "LLMContextStores/CompressionBlockStore.hpp"
#include "LLMContextStores/ContextSummaryStore.hpp"
#include "LLMContextTools/ContextStatusTool.hpp"
#include "LLMContextTools/DecompressContextTool.hpp"
#include "LLMContextTools/SearchContextTool.hpp"
#include "Platform/Async/WorkerPool.hpp"
#include "Platform/Log/Logger.hpp"
#include "PluginLLMContext/ContextToolbarView.hpp"
#include "PluginLLMContext/LLMContextProvider.hpp"
#include "ProviderChatSection/ChatSectionProviding.hpp"
#include "ProviderConversation/ConversationManaging.hpp"
#include "ProviderLLMContext/AuxiliaryUsageLedger.hpp"
#include "ProviderLLMContext/AuxiliaryUsageStore.hpp"
#include "ProviderLLMManager/LLMManaging.hpp"
#include "ProviderLifecycleHooks/LifecycleHooksProviding.hpp"
#include "ProviderMessage/MessageManaging.hpp"
#include "ProviderStorage/StorageProviding.hpp"
#include "ProviderToolManager/ToolManagerProviding.hpp"

namespace kivo::plugin_llm_context {

using kernel_core::KernelCoreContainer;
using platform::async::Task;
using platform::foundation::UUID;
using platform::log::pub;
using provider_llm_context::AuxiliaryUsageLedger;
using provider_llm_context::LLMAuxiliaryUsageProviding;
using provider_llm_context::LLMContextProviding;

namespace {

const platform::log::Logger& logger() { return LLMContextPlugin::logger(); }

// Opens one store of the plugin; a store that cannot be opened is left out with one log line.
template <class Store>
std::shared_ptr<Store> openStore(const std::filesystem::path& directory, const char* failure) {
  // Whatever the open throws ends here, so a damaged or locked database costs persistence and not
  // the boot. The null pointer travels on into the ledger or the provider, so code that uses a
  // store has to test it first.
  try {
    return Store::open(directory);
  } catch (...) {
    logger().error(pub(LLMContextPlugin::t()), pub(std::string(failure)));
    return nullptr;
  }
}

// Registration at boot and removal at shutdown both build the id here; if the two differed, the
// button would stay in the toolbar after shutdown.
std::string toolbarItemID() { return std::string(LLMContextPlugin::pluginID) + LLMContextPlugin::toolbarItemSuffix; }

}  // namespace

const platform::log::Logger& LLMContextPlugin::logger() {
  // Built on the first call and shared from then on; the language makes that first construction
  // safe across threads.
  static const platform::log::Logger instance(pluginID, "LLMContextPlugin");
  return instance;
}

kernel_core::PluginMetadata LLMContextPlugin::pluginMetadata() {
  return kernel_core::PluginMetadata(pluginID, "LLM Context",
                                     "Prepares bounded LLM context and refreshes summaries in the background.", "1.0.0",
                                     kernel_core::PluginCategory::chat, kernel_core::PluginStage::preview,
                                     kernel_core::PluginEnablePolicy::alwaysOn, {});
}

void LLMContextTurnFinishedHook::turnFinished(UUID conversationID) const {
  // The provider may be gone by the time a turn ends, and then there is nothing to refresh. The
  // request is built from the conversation's current model, so the refresh works to the same
  // budget as a default send.
  const auto target = provider.lock();
  if (!target) return;
  target->scheduleSummaryRefresh(
      target->defaultPreparationRequest(conversationID, provider_llm_context::LLMContextPreparationMode::prewarm),
      true);
}

std::shared_ptr<LLMContextConversationDeletionObserver> LLMContextConversationDeletionObserver::make(
    provider_conversation::ConversationManaging& conversations, std::weak_ptr<LLMContextProvider> provider,
    std::weak_ptr<AuxiliaryUsageLedger> ledger, std::optional<std::filesystem::path> decompressDirectory) {
  // The observer has to be owned by a shared pointer before it registers, because the callback
  // takes a weak pointer to it. That is why the fields are filled and the registration made here
  // and not in the constructor.
  std::shared_ptr<LLMContextConversationDeletionObserver> observer(new LLMContextConversationDeletionObserver());
  observer->provider_ = std::move(provider);
  observer->ledger_ = std::move(ledger);
  observer->decompressDirectory_ = std::move(decompressDirectory);
  observer->handle_ =
      conversations.addConversationObserver([weak = std::weak_ptr<LLMContextConversationDeletionObserver>(observer)](
                                                const provider_conversation::ConversationEvent& event) {
        // Other kinds of event pass by, and so does a deletion that names no conversation. The
        // callback holds the observer weakly: a strong pointer would let the registration keep the
        // observer alive.
        if (event.kind != provider_conversation::ConversationEvent::Kind::deleted || !event.conversationID) return;
        if (const auto self = weak.lock()) self->conversationDeleted(*event.conversationID);
      });
  return observer;
}

// Starts the clean-up and returns at once. The task captures copies of the weak pointers and of
// the directory instead of the observer, so it can go on without touching an observer that has
// been released.
void LLMContextConversationDeletionObserver::conversationDeleted(UUID conversationID) {
  // Each deletion has its own clean-up; a later one does not cancel an earlier one.
  pendingDeletion_ = platform::async::spawn(
      [provider = provider_, ledger = ledger_, directory = decompressDirectory_, conversationID]() -> Task<void> {
        // The three parts run one after the other. Each owner is locked just before its part and
        // held until that part ends; one that is gone is skipped, and the rest still run.
        if (const auto target = provider.lock()) {
          auto forgetting = target->forgetConversation(conversationID);
          co_await std::move(forgetting);
        }
        if (const auto target = ledger.lock()) {
          auto removing = target->removeEntries(conversationID);
          co_await std::move(removing);
        }
        // Restored blocks may quote what tools read: they go with their conversation.
        if (directory) {
          // Removing files blocks, so it runs on the worker pool with its own copies of the path
          // and the id. A failure is logged and goes no further.
          auto removeFiles = [directory = *directory, conversationID] {
            std::error_code error;
            llm_context_tools::removeDecompressedFiles(directory, conversationID, error);
            if (error) logger().error(pub(LLMContextPlugin::t()), "恢复文件删除失败: ", pub(error.message()));
          };
          auto removing = platform::async::runBlocking(std::move(removeFiles));
          co_await std::move(removing);
        }
      });
}

void LLMContextConversationDeletionObserver::cancel() {
  // Stops new deletions from arriving before the pending clean-up is cancelled. The null test and
  // the emptied task handle make a second call harmless, as when shutdown follows a restart of the
  // plugin. The handle holds the latest clean-up, so that is the one this reaches.
  if (handle_) handle_->cancel();
  handle_.reset();
  pendingDeletion_.cancel();
  pendingDeletion_ = {};
}

void LLMContextPlugin::onBoot(KernelCoreContainer& kernel) {
  const auto chatSection = kernel.resolveProvider<provider_chat_section::ChatSectionProviding>();
  const auto messages = kernel.resolveProvider<provider_message::MessageManaging>();
  const auto conversations = kernel.resolveProvider<provider_conversation::ConversationManaging>();
  const auto llm = kernel.resolveProvider<provider_llm_manager::LLMManaging>();
  // Nothing has been registered or replaced yet at this point, so leaving here keeps whatever
  // context service the kernel already had.
  if (!chatSection || !messages || !conversations || !llm) {
    logger().error(pub(t()), "上下文插件缺少聊天区、消息、会话或 LLM Provider，跳过启动");
    return;
  }

  // These stay empty without a storage service. The ledger, the provider, the decompress tool and
  // the deletion observer are then built with empty values and not skipped.
  std::shared_ptr<llm_context_stores::ContextSummaryStore> summaryStore;
  std::shared_ptr<llm_context_stores::CompressionBlockStore> blockStore;
  std::shared_ptr<provider_llm_context::AuxiliaryUsageStore> usageStore;
  std::optional<std::filesystem::path> decompressDirectory;
  if (const auto storage = kernel.resolveProvider<provider_storage::StorageProviding>()) {
    const auto directory = storage->directory(pluginID);
    summaryStore =
        openStore<llm_context_stores::ContextSummaryStore>(directory, "上下文摘要数据库初始化失败，改用内存摘要");
    blockStore = openStore<llm_context_stores::CompressionBlockStore>(directory, "压缩块数据库初始化失败，改用内存块");
    usageStore =
        openStore<provider_llm_context::AuxiliaryUsageStore>(directory, "幕后用量数据库初始化失败，改用内存账本");
    decompressDirectory = directory / decompressDirectoryName;
  } else {
    logger().error(pub(t()), "缺少 StorageProviding，摘要、压缩块与幕后用量不会持久化");
  }

  // One ledger serves the provider, the kernel and the deletion observer, so the entries removed
  // with a conversation come from the same ledger that the provider was given to write to.
  const auto ledger = std::make_shared<AuxiliaryUsageLedger>(usageStore);
  provider_ = LLMContextProvider::make(messages, conversations, llm, summaryStore, blockStore, ledger);

  // A second boot without a shutdown between would otherwise leave the earlier observer feeding
  // the same toolbar state.
  if (toolbarObserver_) toolbarObserver_->cancel();
  toolbarObserver_ = ContextToolbarObserver::start(toolbarState_, *conversations, *messages, *llm);
  provider_chat_section::ChatSectionBarItem item;
  item.id = toolbarItemID();
  item.order = 85;
  item.scope = provider_chat_section::ChatSectionScope::global();
  item.placement = provider_chat_section::ChatSectionBarPlacement::toolbarLeading;
  // The view factory owns the state, the provider and the message service. It therefore keeps the
  // provider alive until the bar item is unregistered, even after the plugin has dropped its own
  // pointer.
  item.makeView = [state = toolbarState_, provider = provider_, messages]() -> ui_core::AnyView {
    return ui_core::AnyView(ContextToolbarView{state, provider, messages});
  };
  std::vector<provider_chat_section::ChatSectionBarItem> items;
  items.push_back(std::move(item));
  chatSection->registerBarItems(std::move(items));

  // The earlier registration of each interface is taken out first, so that this provider and
  // ledger stand in its place.
  kernel.unregisterProvider<LLMContextProviding>();
  kernel.registerProvider<LLMContextProviding>(provider_);
  kernel.unregisterProvider<LLMAuxiliaryUsageProviding>();
  kernel.registerProvider<LLMAuxiliaryUsageProviding>(ledger);

  turnFinishedHook_ = std::make_shared<LLMContextTurnFinishedHook>(provider_);
  if (const auto hooks = kernel.resolveProvider<provider_lifecycle_hooks::LifecycleHooksProviding>()) {
    // Registered for the life of the hook service; it does nothing once the plugin has shut down.
    hooks->addTurnFinishedHook([weak = std::weak_ptr<LLMContextTurnFinishedHook>(turnFinishedHook_)](
                                   provider_lifecycle_hooks::TurnLifecycleContext context) -> Task<void> {
      // A turn that ended in another way, such as one cut short, starts no refresh.
      if (context.endReason != provider_lifecycle_hooks::TurnEndReason::completed) co_return;
      if (const auto hook = weak.lock()) hook->turnFinished(context.conversationID);
    });
  }

  if (const auto tools = kernel.resolveProvider<provider_tool_manager::ToolManagerProviding>()) {
    tools->registerTool(std::make_shared<llm_context_tools::ContextStatusTool>(
                            llm_context_tools::ContextStatusTool::defaultName, provider_),
                        pluginID);
    tools->registerTool(std::make_shared<llm_context_tools::SearchContextTool>(
                            llm_context_tools::SearchContextTool::defaultName, provider_),
                        pluginID);
    tools->registerTool(std::make_shared<llm_context_tools::DecompressContextTool>(
                            llm_context_tools::DecompressContextTool::defaultName, provider_, decompressDirectory),
                        pluginID);
    // Remembered so that shutdown takes out tools only after a boot that put them in.
    registeredTools_ = true;
  } else {
    logger().error(pub(t()), "缺少 ToolManagerProviding，上下文恢复工具未注册");
  }

  // This comes last because it moves the directory away; the decompress tool above still needed
  // its own copy. An observer from an earlier boot is cancelled first, or each deletion would be
  // cleaned up twice.
  if (deletionObserver_) deletionObserver_->cancel();
  deletionObserver_ =
      LLMContextConversationDeletionObserver::make(*conversations, provider_, ledger, std::move(decompressDirectory));
}

void LLMContextPlugin::onShutdown(KernelCoreContainer& kernel) {
  // The observers go first, so that no toolbar update or deletion event starts new work while the
  // rest is taken apart.
  if (toolbarObserver_) toolbarObserver_->cancel();
  toolbarObserver_.reset();
  if (deletionObserver_) deletionObserver_->cancel();
  deletionObserver_.reset();
  if (const auto chatSection = kernel.resolveProvider<provider_chat_section::ChatSectionProviding>()) {
    // Also lets go of the view factory, which holds the provider.
    chatSection->unregisterBarItem(toolbarItemID());
  }
  turnFinishedHook_.reset();
  // Reads the flag and clears it in one step, so a repeated shutdown does not unregister the tools
  // again.
  if (std::exchange(registeredTools_, false)) {
    if (const auto tools = kernel.resolveProvider<provider_tool_manager::ToolManagerProviding>()) {
      for (const char* name :
           {llm_context_tools::ContextStatusTool::defaultName, llm_context_tools::SearchContextTool::defaultName,
            llm_context_tools::DecompressContextTool::defaultName})
        tools->unregisterTool(name);
    }
  }
  // Resetting the pointer may not destroy the provider, since the kernel still holds it here and
  // an open view may too. Deactivating cancels its refreshes and empties its state whoever else
  // holds it.
  if (provider_) provider_->deactivate();
  provider_.reset();
  kernel.unregisterProvider<LLMContextProviding>();
  kernel.unregisterProvider<LLMAuxiliaryUsageProviding>();
}

}  // namespace kivo::plugin_llm_context
