/*
 * Installs the agent loop in the kernel and feeds it events. At boot it collects the services,
 * builds the manager and puts it in place of the registered provider; at ready it resolves that
 * provider and attaches the observers, so boot has to come first. An inserted user message then
 * either skips an open question or starts a turn, while tool batches and tool jobs go to the
 * manager. The subscriptions hold weak pointers, so they keep neither the observers nor the
 * manager alive. Shutdown cancels them before it releases the manager.
 */
#include "PluginAgentLoop/PluginAgentLoop.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include "KernelCore/KernelCoreContainer.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Defaults/UserDefaults.hpp"
#include "PluginAgentLoop/AgentLoopLog.hpp"
#include "PluginAgentLoop/AgentLoopManager.hpp"
#include "ProviderAgentLoop/AgentLoopErrorText.hpp"
#include "ProviderConversation/ConversationManaging.hpp"
#include "ProviderLLMContext/LLMContextProviding.hpp"
#include "ProviderLLMManager/LLMManaging.hpp"
#include "ProviderLifecycleHooks/LifecycleHooksProviding.hpp"
#include "ProviderMessage/MessageManaging.hpp"
#include "ProviderMessageStreaming/MessageStreamingProviding.hpp"
#include "ProviderToolManager/ToolManagerEvent.hpp"
#include "ProviderToolManager/ToolManagerProviding.hpp"

namespace kivo::plugin_agent_loop {

using platform::async::Task;
using platform::foundation::UUID;
using platform::log::pub;
using provider_agent_loop::AgentLoopProviding;
using provider_agent_loop::AgentLoopState;
using provider_agent_loop::AgentLoopSuspension;
using provider_message::Message;
using provider_message::MessageManaging;
using provider_message::MessageRole;
using provider_tool_manager::ToolManagerEvent;
using provider_tool_manager::ToolManagerProviding;

// --- Message observer ----------------------------------------------------------------------------

std::shared_ptr<MessageObserver> MessageObserver::make(std::shared_ptr<MessageManaging> messages,
                                                       const std::shared_ptr<AgentLoopProviding>& agentLoop) {
  // A shared owner must exist before the callback is registered, because the callback captures a
  // weak pointer to it. A strong capture would form a cycle through the subscription handle that
  // the observer itself stores.
  std::shared_ptr<MessageObserver> observer(new MessageObserver());
  observer->agentLoop_ = agentLoop;
  observer->messages_ = std::move(messages);
  observer->messageObserver_ = observer->messages_->addMessageInsertedObserver(
      [weak = std::weak_ptr<MessageObserver>(observer)](const Message& message, const UUID& conversationID) {
        if (auto self = weak.lock()) self->handleInsertedMessage(message, conversationID);
      });
  return observer;
}

// Dropping the handle after cancelling makes a second call harmless.
void MessageObserver::cancel() {
  if (messageObserver_) messageObserver_->cancel();
  messageObserver_.reset();
}

// Runs inside the insertion callback, so it only filters and leaves the real work to a spawned
// task.
void MessageObserver::handleInsertedMessage(const Message& message, const UUID& conversationID) {
  // Turns insert messages too, such as tool results; reacting to those would make a turn start
  // further turns.
  if (message.role != MessageRole::user) return;
  const auto agentLoop = agentLoop_.lock();
  if (!agentLoop) {
    agent_loop_log::messageObserver().error(pub(t()), "无法处理用户消息事件：AgentLoopProvider 已释放");
    return;
  }
  // Suppression is judged at the moment of insertion. Lifting or setting it later does not affect
  // a task that has already been spawned.
  if (agentLoop->isAutoReplySuppressed(conversationID)) return;
  (void)platform::async::spawn([weak = weak_from_this(), conversationID]() -> Task<void> {
    // Both objects may have gone since the spawn, so they are locked again here and then held for
    // the rest of the task.
    auto self = weak.lock();
    auto agentLoop = self ? self->agentLoop_.lock() : nullptr;
    if (!agentLoop) {
      agent_loop_log::messageObserver().error(pub(t()), "无法启动用户消息回合：AgentLoopProvider 已释放");
      co_return;
    }
    // A new message while ask_user is open counts as skipping the question. The held turn is
    // resumed with skipAnswer, and no second turn is started, even if the resume fails.
    if (auto question = co_await self->skippableAskUserSuspension(conversationID)) {
      try {
        const provider_agent_loop::AgentTurnResumeRequest request{question->suspensionID, skipAnswer};
        (void)co_await agentLoop->resume(request, conversationID);
      } catch (...) {
        agent_loop_log::messageObserver().error(
            pub(t()), "跳过 ask_user 挂起点失败：",
            pub(provider_agent_loop::AgentLoopErrorText::localizedDescription(std::current_exception())));
      }
      co_return;
    }
    // Checked after the wait above, during which a turn may have started.
    if (agentLoop->hasActiveTurn(conversationID)) co_return;
    try {
      (void)co_await agentLoop->runTurn(conversationID);
    } catch (...) {
      agent_loop_log::messageObserver().error(
          pub(t()), "event-driven turn failed: ",
          pub(provider_agent_loop::AgentLoopErrorText::localizedDescription(std::current_exception())));
    }
  });
}

// Returns the open suspension only if it belongs to an ask_user call that still waits for its
// answer. Any other suspension, such as one for a call that needs authorization, gives nullopt and
// is left as it is.
Task<std::optional<AgentLoopSuspension>> MessageObserver::skippableAskUserSuspension(UUID conversationID) {
  auto self = shared_from_this();
  const auto agentLoop = agentLoop_.lock();
  if (!agentLoop || agentLoop->state(conversationID) != AgentLoopState::suspended) co_return std::nullopt;
  const auto suspension = agentLoop->pendingSuspension(conversationID);
  if (!suspension || !suspension->toolCallID) co_return std::nullopt;
  const auto messagesRead = co_await messages_->sharedMessagesSnapshot(conversationID);
  const auto& messages = *messagesRead;
  // The newest assistant message that holds the call decides. Older messages are searched only as
  // long as the call has not been found.
  for (auto message = messages.rbegin(); message != messages.rend(); ++message) {
    if (message->role != MessageRole::assistant || !message->toolCalls) continue;
    const auto call = std::find_if(message->toolCalls->begin(), message->toolCalls->end(),
                                   [&](const auto& stored) { return stored.id == *suspension->toolCallID; });
    if (call == message->toolCalls->end()) continue;
    if (call->name != "ask_user" || !call->result || !call->result->awaitingUserResponse) co_return std::nullopt;
    co_return suspension;
  }
  co_return std::nullopt;
}

// --- Tool manager observer -----------------------------------------------------------------------

std::shared_ptr<ToolManagerObserver> ToolManagerObserver::make(const std::shared_ptr<ToolManagerProviding>& toolManager,
                                                               const std::shared_ptr<AgentLoopProviding>& agentLoop) {
  std::shared_ptr<ToolManagerObserver> observer(new ToolManagerObserver());
  observer->agentLoop_ = agentLoop;
  // Only the subscription handle is kept; the tool manager itself is not stored.
  observer->toolManagerObserver_ =
      toolManager->addObserver([weak = std::weak_ptr<ToolManagerObserver>(observer)](const ToolManagerEvent& event) {
        if (auto self = weak.lock()) self->handle(event);
      });
  return observer;
}

void ToolManagerObserver::cancel() {
  if (toolManagerObserver_) toolManagerObserver_->cancel();
  toolManagerObserver_.reset();
}

void ToolManagerObserver::handle(const ToolManagerEvent& event) {
  const auto agentLoop = agentLoop_.lock();
  if (!agentLoop) {
    agent_loop_log::toolManagerObserver().error(pub(t()), "无法处理 ToolManager 事件：AgentLoopProvider 已释放");
    return;
  }
  // handleToolManagerEvent is called on the concrete manager, not through the provider interface,
  // so this works only when the registered provider is an AgentLoopManager. Events for any other
  // provider are logged and dropped. The task below takes the strong pointer and its own copy of
  // the event, as the reference is only good for this callback.
  auto manager = std::dynamic_pointer_cast<AgentLoopManager>(agentLoop);
  if (!manager) {
    agent_loop_log::toolManagerObserver().error(pub(t()),
                                                "无法处理 ToolManager 事件：AgentLoopProvider 不是 AgentLoopManager");
    return;
  }
  (void)platform::async::spawn(
      [manager = std::move(manager), event]() -> Task<void> { co_await manager->handleToolManagerEvent(event); });
}

// --- Plugin --------------------------------------------------------------------------------------

kernel_core::PluginMetadata PluginAgentLoop::metadata() const {
  return kernel_core::PluginMetadata(pluginID, "Plugin Agent Loop", "", "1.0.0", kernel_core::PluginCategory::core,
                                     kernel_core::PluginStage::stable, kernel_core::PluginEnablePolicy::alwaysOn, {});
}

// Each required service is checked before anything is changed in the kernel. If one is missing,
// the method logs and returns, and the provider registered until then stays in place.
void PluginAgentLoop::onBoot(kernel_core::KernelCoreContainer& kernel) {
  const auto& log = agent_loop_log::manager();
  AgentLoopManager::Services services;
  services.messages = kernel.resolveProvider<MessageManaging>();
  if (!services.messages) return log.error(pub(emoji()), "MessageManaging not found, skip AgentLoop replacement");
  services.llmManager = kernel.resolveProvider<provider_llm_manager::LLMManaging>();
  if (!services.llmManager) return log.error(pub(emoji()), "LLMManaging not found, skip AgentLoop replacement");
  services.toolManager = kernel.resolveProvider<ToolManagerProviding>();
  if (!services.toolManager)
    return log.error(pub(emoji()), "ToolManagerProviding not found, skip AgentLoop replacement");
  services.streaming = kernel.resolveProvider<provider_message_streaming::MessageStreamingProviding>();
  if (!services.streaming) {
    return log.error(pub(emoji()), "MessageStreamingProviding not found, skip AgentLoop replacement");
  }
  services.conversations = kernel.resolveProvider<provider_conversation::ConversationManaging>();
  if (!services.conversations) {
    return log.error(pub(emoji()), "ConversationManaging not found, skip AgentLoop replacement");
  }
  // The context provider is optional: asked for only when there is one (a miss at boot is logged).
  if (kernel.hasProvider<provider_llm_context::LLMContextProviding>()) {
    services.fallbackContextProvider = kernel.resolveProvider<provider_llm_context::LLMContextProviding>();
  }
  // Looks the provider up on each call, so one registered after boot is found as well. The kernel
  // is held weakly because it holds the manager, and a strong capture would keep both alive. Gives
  // null when the kernel or the provider is gone.
  services.contextProviderResolver =
      [weak = kernel.weak_from_this()]() -> std::shared_ptr<provider_llm_context::LLMContextProviding> {
    const auto strong = weak.lock();
    if (!strong || !strong->hasProvider<provider_llm_context::LLMContextProviding>()) return nullptr;
    return strong->resolveProvider<provider_llm_context::LLMContextProviding>();
  };
  // Copied out because services is moved into the manager on the next statement, while the job
  // observer still needs the tool manager.
  const auto toolManager = services.toolManager;

  auto manager = AgentLoopManager::make(std::move(services));
  // The feature is on unless a stored bool says otherwise: no value or a value of another type
  // gives true, a stored false gives false.
  const auto stored = platform::defaults::UserDefaults::standard()->objectForKey(speculativeToolExecutionKey);
  const auto* enabled = stored ? stored->as<bool>() : nullptr;
  manager->setSpeculativeToolExecutionEnabled(enabled ? *enabled : true);
  manager_ = manager;

  // The job handler is synchronous, so it runs directly in the callback, unlike tool manager
  // events, which get a task of their own.
  toolJobObserver_ = toolManager->addJobObserver(
      [weak = std::weak_ptr<AgentLoopManager>(manager)](const provider_tool_manager::ToolJobEvent& event) {
        if (auto strong = weak.lock()) strong->handleToolJobEvent(event);
      });
  if (kernel.hasProvider<provider_lifecycle_hooks::LifecycleHooksProviding>()) {
    manager->setLifecycleHooks(kernel.resolveProvider<provider_lifecycle_hooks::LifecycleHooksProviding>());
  }

  // The swap comes last, when the manager has its settings, job observer and hooks, so nobody can
  // resolve it half set up.
  kernel.unregisterProvider<AgentLoopProviding>();
  kernel.registerProvider<AgentLoopProviding>(manager);
}

// Resolves whichever provider is registered now. If onBoot gave up early, that can be the previous
// one, which still receives user messages through the observer.
void PluginAgentLoop::onReady(kernel_core::KernelCoreContainer& kernel) {
  const auto messages = kernel.resolveProvider<MessageManaging>();
  const auto agentLoop = kernel.resolveProvider<AgentLoopProviding>();
  const auto toolManager = kernel.resolveProvider<ToolManagerProviding>();
  // Neither observer is created unless all three are present.
  if (!messages || !agentLoop || !toolManager) {
    agent_loop_log::manager().error(pub(emoji()),
                                    "MessageManaging or AgentLoopProviding not found, skip message subscription");
    return;
  }
  messageObserver_ = MessageObserver::make(messages, agentLoop);
  toolManagerObserver_ = ToolManagerObserver::make(toolManager, agentLoop);
}

// Each handle is tested because onBoot or onReady may have returned before creating it.
void PluginAgentLoop::onShutdown(kernel_core::KernelCoreContainer&) {
  if (messageObserver_) messageObserver_->cancel();
  messageObserver_.reset();
  if (toolManagerObserver_) toolManagerObserver_->cancel();
  toolManagerObserver_.reset();
  if (toolJobObserver_) toolJobObserver_->cancel();
  toolJobObserver_.reset();
  manager_.reset();
}

}  // namespace kivo::plugin_agent_loop
