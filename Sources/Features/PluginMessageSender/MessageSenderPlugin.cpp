/*
 * Builds the send pipeline at boot and takes apart the plugin's own share of it at shutdown. One
 * sender is made first, because the editor, the agent-loop observer and the queue persistence are
 * all constructed with it. The observer carries turn events into the sender, while the persistence
 * carries queue changes out of it to the file. The two registered providers belong to the kernel's
 * registry, so onShutdown deals only with the two members kept here.
 */
#include "PluginMessageSender/MessageSenderPlugin.hpp"

#include <utility>
#include <vector>

#include "KernelCore/KernelCoreContainer.hpp"
#include "PluginMessageSender/MessageEditor.hpp"
#include "PluginMessageSender/MessageSender.hpp"
#include "PluginMessageSender/MessageSenderLog.hpp"
#include "ProviderToolManager/ToolManagerProviding.hpp"

namespace kivo::plugin_message_sender {

using platform::async::Task;
using platform::foundation::UUID;
using platform::log::pub;
using provider_agent_loop::AgentLoopProviding;
using provider_conversation::ConversationManaging;
using provider_message::MessageManaging;
using provider_message_sender::MessageEditingProviding;
using provider_message_sender::MessageSendingProviding;
using provider_tool_manager::ToolManagerProviding;

namespace {

// A named coroutine rather than a coroutine lambda: its parameters are moved into the coroutine's
// own frame, so the manager and the ids stay valid even if the function object that started it is
// destroyed before the task ends.
Task<void> deleteTurns(std::shared_ptr<ToolManagerProviding> toolManager, std::vector<UUID> turnIDs,
                       UUID conversationID) {
  co_await toolManager->turnsDeleted(std::move(turnIDs), conversationID);
}

}  // namespace

kernel_core::PluginMetadata MessageSenderPlugin::metadata() const {
  return kernel_core::PluginMetadata(pluginID, "Message Sender", "", "1.0.0", kernel_core::PluginCategory::chat,
                                     kernel_core::PluginStage::stable, kernel_core::PluginEnablePolicy::required, {});
}

void MessageSenderPlugin::onBoot(kernel_core::KernelCoreContainer& kernel) {
  const auto conversations = kernel.resolveProvider<ConversationManaging>();
  // Each lookup runs only if the one before it succeeded, so a non-null agentLoop proves that all
  // three services are there and a single test is enough.
  const auto messages = conversations ? kernel.resolveProvider<MessageManaging>() : nullptr;
  const auto agentLoop = messages ? kernel.resolveProvider<AgentLoopProviding>() : nullptr;
  if (!agentLoop) {
    sender_log::messageSender().error(
        pub(t()), "Failed to resolve ConversationManaging, MessageManaging, AgentLoopProviding from kernel");
    return;
  }

  const auto sender = MessageSender::make(conversations, messages, agentLoop);
  kernel.unregisterProvider<MessageSendingProviding>();
  kernel.registerProvider<MessageSendingProviding>(sender);

  // Stays an empty function when no tool manager is registered at this moment. The lookup happens
  // once, so a manager registered after boot is not picked up.
  MessageEditor::ToolCallDeleter deleteToolCalls;
  if (const auto toolManager = kernel.resolveProvider<ToolManagerProviding>()) {
    deleteToolCalls = [toolManager](std::vector<UUID> turnIDs, UUID conversationID) {
      return deleteTurns(toolManager, std::move(turnIDs), conversationID);
    };
  }
  kernel.unregisterProvider<MessageEditingProviding>();
  kernel.registerProvider<MessageEditingProviding>(
      MessageEditor::make(conversations, messages, agentLoop, sender, std::move(deleteToolCalls)));

  agentLoopObserver_ = std::make_shared<AgentLoopObserver>(*agentLoop, sender);
  auto persistence = std::make_shared<PendingQueuePersistence>(pendingQueueStore_, sender);
  // Restored before the persistence listens, so loading never writes the file.
  if (const auto restored = persistence->store().load(); !restored.empty()) sender->restorePendingMessages(restored);
  persistence->observeSender();
  pendingQueuePersistence_ = std::move(persistence);
}

void MessageSenderPlugin::onShutdown(kernel_core::KernelCoreContainer&) {
  // Both members are null after a boot that returned early, hence the tests. The last write has to
  // come before the reset, since it goes through the persistence object.
  if (pendingQueuePersistence_) {
    pendingQueuePersistence_->persist();
    pendingQueuePersistence_->stopObserving();
  }
  pendingQueuePersistence_.reset();
  if (agentLoopObserver_) agentLoopObserver_->cancel();
  agentLoopObserver_.reset();
}

}  // namespace kivo::plugin_message_sender
