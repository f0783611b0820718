/*
 * Turns the agent loop's announcements of tool calls into work for the tool manager. The handler
 * copies the calls, reads the conversation's automation level at that moment, and either submits
 * jobs directly or spawns a task that runs the batch. Both the loop's callback and the spawned
 * task hold the observer weakly, so whoever called make() has to keep the returned pointer for
 * calls to be handled.
 */
#include "PluginToolManager/ToolCallsObserver.hpp"

#include <utility>
#include <vector>

#include "Platform/Async/Spawn.hpp"
#include "Platform/Log/Logger.hpp"
#include "PluginToolManager/ToolManager.hpp"
#include "ProviderAgentLoop/AgentLoopEvent.hpp"
#include "ProviderAgentLoop/AgentLoopObserverHandle.hpp"
#include "ProviderAgentLoop/AgentLoopProviding.hpp"
#include "ProviderConversation/ConversationManaging.hpp"

namespace kivo::plugin_tool_manager {

using kit_agent_tool::ToolCall;
using platform::async::Task;
using platform::foundation::UUID;
using platform::log::pub;
using provider_agent_loop::AgentLoopEvent;
using provider_conversation::AutomationLevel;
using provider_tool_manager::ToolExecutionPolicy;

namespace {

const platform::log::Logger& logger() {
  static const platform::log::Logger instance("com.vorlane.kivo.plugin.tool-manager", "AgentLoopToolCallsObserver");
  return instance;
}

}  // namespace

ToolCallsObserver::ToolCallsObserver(std::shared_ptr<ToolManager> toolManager,
                                     std::shared_ptr<provider_conversation::ConversationManaging> conversationManager)
    : toolManager_(std::move(toolManager)), conversationManager_(std::move(conversationManager)) {}

std::shared_ptr<ToolCallsObserver> ToolCallsObserver::make(
    provider_agent_loop::AgentLoopProviding& agentLoop, std::shared_ptr<ToolManager> toolManager,
    std::shared_ptr<provider_conversation::ConversationManaging> conversationManager) {
  // The constructor is private, so make_shared cannot reach it. The observer must be owned by a
  // shared pointer before addObserver, because the callback's weak pointer is made from it.
  std::shared_ptr<ToolCallsObserver> observer(
      new ToolCallsObserver(std::move(toolManager), std::move(conversationManager)));
  // The observer owns this handle, so a strong capture in the callback could keep the two alive
  // through each other.
  observer->agentLoopObserver_ =
      agentLoop.addObserver([weak = std::weak_ptr<ToolCallsObserver>(observer)](const AgentLoopEvent& event) {
        if (auto self = weak.lock()) self->handle(event);
      });
  return observer;
}

void ToolCallsObserver::cancel() {
  // The handle is dropped after cancelling, so a second cancel(), or one without a handle, does
  // nothing.
  if (agentLoopObserver_) agentLoopObserver_->cancel();
  agentLoopObserver_.reset();
}

void ToolCallsObserver::handle(const AgentLoopEvent& event) {
  const auto* received = event.as<AgentLoopEvent::ToolCallsReceived>();
  // Other events, and an announcement with an empty call list, end here without a job or a task.
  if (!received || received->toolCalls.empty()) return;
  const UUID conversationID = received->conversationID;
  const UUID turnID = received->turnID;
  // The event is only a reference for the length of the callback, while the batch may run
  // afterwards, so the calls and both ids are copied out of it.
  std::vector<ToolCall> calls;
  calls.reserve(received->toolCalls.size());
  for (const auto& call : received->toolCalls) {
    calls.push_back(ToolCall{.id = call.id, .name = call.name, .arguments = call.arguments});
  }

  const AutomationLevel level = conversationManager_->automationLevel(conversationID);
  if (level == AutomationLevel::autonomous) {
    (void)toolManager_->submitJobs(std::move(calls), ToolExecutionPolicy::autoExecute, conversationID, turnID);
    return;
  }
  // Only chat and the remaining level get here. The policy is fixed now, so changing the
  // conversation's level before the task starts does not alter the policy passed for this batch.
  const ToolExecutionPolicy policy =
      level == AutomationLevel::chat ? ToolExecutionPolicy::blockAll : ToolExecutionPolicy::requireApprovalForHighRisk;
  platform::async::spawn(
      [weak = weak_from_this(), calls = std::move(calls), policy, conversationID, turnID]() -> Task<void> {
        // Once locked, self stays in the coroutine across the await and keeps toolManager_ alive
        // until the batch ends. If the observer went away first, the batch is dropped and only the
        // log tells of it.
        const auto self = weak.lock();
        if (!self) {
          logger().error(pub(emoji()), "ToolManager 工具调用观察者已释放，无法执行工具批次");
          co_return;
        }
        auto batch = self->toolManager_->executeBatch(calls, policy, conversationID, turnID);
        (void)co_await std::move(batch);
      });
}

}  // namespace kivo::plugin_tool_manager
