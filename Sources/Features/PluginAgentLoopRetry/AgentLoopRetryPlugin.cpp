/*
 * Wires the retry coordinator into the kernel and passes its lifecycle events on to registered
 * observers. Boot resolves three services, wraps them in capability adapters and hands them to the
 * coordinator together with a sleep function and an event callback. Queries and cancels are
 * forwarded to that coordinator, and have no effect while there is none. The observer map belongs
 * to the plugin, so registrations do not depend on a coordinator existing.
 */
#include "PluginAgentLoopRetry/AgentLoopRetryPlugin.hpp"

#include <utility>
#include <vector>

#include "KernelCore/KernelCoreContainer.hpp"
#include "Platform/Async/Sleep.hpp"
#include "Platform/Log/Logger.hpp"
#include "Platform/Observation/CancelOnceHandle.hpp"
#include "ProviderAgentLoop/AgentLoopProviding.hpp"
#include "ProviderConversation/ConversationManaging.hpp"
#include "ProviderMessage/MessageManaging.hpp"

namespace kivo::plugin_agent_loop_retry {

using platform::async::Task;
using platform::foundation::UUID;
using provider_agent_loop::AgentLoopRetryLifecycleEvent;
using provider_agent_loop::AgentLoopRetryLifecycleProviding;

namespace {

const platform::log::Logger& pluginLog() {
  static const platform::log::Logger logger("com.vorlane.kivo.plugin.agent-loop-retry", "AgentLoopRetryPlugin");
  return logger;
}

// Waits on the executor's clock; a cancel of the waiting task ends the wait with an error.
Task<void> sleepSeconds(double seconds) {
  // Negative waits count as zero, and the factor turns seconds into nanoseconds: 1.5 becomes
  // 1.5e9, -2 becomes 0.
  const auto nanoseconds = std::chrono::duration<double, std::nano>(std::max(seconds, 0.0) * 1e9);
  co_await platform::async::sleepFor(nanoseconds);
}

}  // namespace

kernel_core::PluginMetadata AgentLoopRetryPlugin::metadata() const {
  return kernel_core::PluginMetadata(
      pluginID, "Agent Loop Retry",
      "Retries transient AgentLoop failures and records each attempt in the conversation timeline.", "1.0.0",
      kernel_core::PluginCategory::core, kernel_core::PluginStage::preview, kernel_core::PluginEnablePolicy::alwaysOn,
      {});
}

void AgentLoopRetryPlugin::onBoot(kernel_core::KernelCoreContainer& kernel) {
  const auto agentLoop = kernel.resolveProvider<provider_agent_loop::AgentLoopProviding>();
  const auto messages = kernel.resolveProvider<provider_message::MessageManaging>();
  const auto conversations = kernel.resolveProvider<provider_conversation::ConversationManaging>();
  if (!agentLoop || !messages || !conversations) {
    pluginLog().error(platform::log::pub(t()),
                      "Required AgentLoopProviding, MessageManaging or ConversationManaging is unavailable");
    return;
  }
  // On a repeated boot the earlier coordinator is stopped before it is replaced, so two of them do
  // not react to the same failure.
  if (coordinator_) coordinator_->stop();
  coordinator_ = AgentLoopRetryCoordinator::make(
      std::make_shared<AgentLoopRetryCapabilityAdapter>(agentLoop, conversations),
      std::make_shared<AgentLoopRetryMessageCapabilityAdapter>(messages), maxAttempts, sleepSeconds,
      [weak = weak_from_this()](const AgentLoopRetryLifecycleEvent& event) {
        // The plugin owns the coordinator, which keeps this callback; a strong pointer here would
        // form a cycle and neither would be freed.
        auto self = weak.lock();
        if (!self) return;
        // Observers are called from a copy because one may add or cancel an observer while it
        // runs, which would invalidate an iteration over the map. One cancelled during the round
        // can still receive this event. The order of calls is unspecified.
        std::vector<Observer> snapshot;
        for (const auto& [key, observer] : self->lifecycleObservers_) snapshot.push_back(observer);
        for (const auto& observer : snapshot) observer(event);
      });
  if (!kernel.hasProvider<AgentLoopRetryLifecycleProviding>()) {
    kernel.registerProvider<AgentLoopRetryLifecycleProviding>(
        std::static_pointer_cast<AgentLoopRetryLifecycleProviding>(shared_from_this()));
  }
}

void AgentLoopRetryPlugin::onShutdown(kernel_core::KernelCoreContainer& kernel) {
  if (coordinator_) coordinator_->stop();
  coordinator_.reset();
  lifecycleObservers_.clear();
  kernel.unregisterProvider<AgentLoopRetryLifecycleProviding>();
}

bool AgentLoopRetryPlugin::isRetrying(UUID conversationID) const {
  return coordinator_ && coordinator_->isRetrying(conversationID);
}

void AgentLoopRetryPlugin::cancelRetry(UUID conversationID) {
  if (coordinator_) coordinator_->cancelRetry(conversationID);
}

std::shared_ptr<provider_agent_loop::AgentLoopRetryLifecycleObserverHandle> AgentLoopRetryPlugin::addObserver(
    Observer observer) {
  // The random key lets the handle remove exactly this observer. After a shutdown has cleared the
  // map, the erase finds nothing and does no harm.
  const auto key = UUID::random();
  lifecycleObservers_.emplace(key, std::move(observer));
  return std::make_shared<platform::observation::CancelOnceHandle>([weak = weak_from_this(), key] {
    if (auto self = weak.lock()) self->lifecycleObservers_.erase(key);
  });
}

}  // namespace kivo::plugin_agent_loop_retry
