#pragma once

#include <memory>
#include <string>

#include "KernelCore/SuperPlugin.hpp"
#include "KivoLoggingKit/SuperLog.hpp"
#include "PluginMessageSender/AgentLoopObserver.hpp"
#include "PluginMessageSender/PendingQueuePersistence.hpp"
#include "PluginMessageSender/PendingQueueStore.hpp"

namespace kivo::plugin_message_sender {

// Puts the send pipeline in service. At boot it builds the message sender and the message editor
// over the conversation, message and agent-loop services, registers them as the only
// MessageSendingProviding and MessageEditingProviding (replacing whatever was registered there),
// feeds the agent loop's events to the sender and restores the queues kept in the pending-queue
// file, which from then on mirrors every queue change. Without one of the three services it logs
// the failure and boots without the pipeline (nothing registered, the file untouched). At shutdown
// it writes the queues once more and ends both subscriptions; the services stay registered.
class MessageSenderPlugin final : public kernel_core::SuperPlugin, public logging_kit::SuperLog<MessageSenderPlugin> {
 public:
  static constexpr const char* pluginID = "com.vorlane.kivo.plugin.message-sender";

  MessageSenderPlugin() = default;

  std::string id() const override { return pluginID; }
  int order() const override { return 9; }
  kernel_core::PluginMetadata metadata() const override;

  void onBoot(kernel_core::KernelCoreContainer& kernel) override;
  void onShutdown(kernel_core::KernelCoreContainer& kernel) override;

  // Where the queues are kept; a new location takes effect at the next boot.
  const PendingQueueStore& pendingQueueStore() const noexcept { return pendingQueueStore_; }
  void setPendingQueueStore(PendingQueueStore store) { pendingQueueStore_ = std::move(store); }

  // Present between a boot that built the pipeline and the shutdown.
  const std::shared_ptr<AgentLoopObserver>& agentLoopObserver() const noexcept { return agentLoopObserver_; }
  const std::shared_ptr<PendingQueuePersistence>& pendingQueuePersistence() const noexcept {
    return pendingQueuePersistence_;
  }

 private:
  std::shared_ptr<AgentLoopObserver> agentLoopObserver_;
  std::shared_ptr<PendingQueuePersistence> pendingQueuePersistence_;
  PendingQueueStore pendingQueueStore_;
};

}  // namespace kivo::plugin_message_sender
