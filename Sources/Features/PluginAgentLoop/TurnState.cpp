#include "PluginAgentLoop/TurnState.hpp"

#include <algorithm>

namespace kivo::plugin_agent_loop {

using provider_agent_loop::AgentLoopOutcome;
using provider_agent_loop::AgentLoopSuspension;

const char* const llmRecoveryHintText =
    "上一次工具调用没有完整到达，系统未执行任何文件操作。请重新发送完整、合法的工具调用 JSON；"
    "如果内容较大，请拆分为较小的编辑操作。不要重复解释，直接继续任务。";

std::optional<UUID> TurnPhase::turnID() const {
  return std::visit(
      [](const auto& phase) -> std::optional<UUID> {
        if constexpr (requires { phase.turnID; }) {
          return phase.turnID;
        } else {
          return std::nullopt;
        }
      },
      value);
}

std::optional<AgentLoopSuspension> TurnPhase::pendingSuspension() const {
  if (const auto* awaiting = as<AwaitingUser>()) return awaiting->suspension;
  return std::nullopt;
}

const std::vector<MessageToolCall>* TurnPhase::pendingToolCalls() const {
  return std::visit(
      [](const auto& phase) -> const std::vector<MessageToolCall>* {
        if constexpr (requires { phase.pendingToolCalls; }) {
          return &phase.pendingToolCalls;
        } else {
          return nullptr;
        }
      },
      value);
}

std::optional<UUID> TurnRuntime::currentTurnID() const {
  if (phase.isActive()) return phase.turnID();
  return lastTurnID;
}

void TurnRuntime::removeSuspension(const std::string& toolCallID) {
  pendingSuspensions.erase(toolCallID);
  std::erase(suspensionOrder, toolCallID);
  if (pendingSuspensions.empty()) suspensionAssistantMessageID.reset();
}

void TurnRuntime::clearSpeculativeState() {
  speculativeToolCalls.clear();
  speculativeResults.clear();
}

void TurnRuntime::reset() {
  auto task = std::move(this->task);
  auto terminal = std::move(terminalNotificationTask);
  *this = TurnRuntime{};
  this->task = std::move(task);
  terminalNotificationTask = std::move(terminal);
}

namespace {

using Result = std::pair<TurnRuntime, std::optional<AgentLoopOutcome>>;

bool hasCall(const std::vector<MessageToolCall>& calls, const std::string& id) {
  return std::any_of(calls.begin(), calls.end(), [&](const MessageToolCall& call) { return call.id == id; });
}

void removeCalls(std::vector<MessageToolCall>& calls, const std::string& id) {
  std::erase_if(calls, [&](const MessageToolCall& call) { return call.id == id; });
}

Result toolResult(TurnRuntime runtime, const std::string& toolCallID) {
  auto& phase = runtime.phase;
  if (auto* awaiting = phase.as<TurnPhase::AwaitingUser>()) {
    if (!hasCall(awaiting->pendingToolCalls, toolCallID)) return {std::move(runtime), std::nullopt};
    removeCalls(awaiting->pendingToolCalls, toolCallID);
    return {std::move(runtime), std::nullopt};
  }
  std::vector<MessageToolCall>* pending = nullptr;
  UUID turnID;
  if (auto* executing = phase.as<TurnPhase::ExecutingTools>()) {
    pending = &executing->pendingToolCalls;
    turnID = executing->turnID;
  } else if (auto* waiting = phase.as<TurnPhase::WaitingForToolJobs>()) {
    pending = &waiting->pendingToolCalls;
    turnID = waiting->turnID;
  }
  if (!pending || !hasCall(*pending, toolCallID)) return {std::move(runtime), std::nullopt};
  removeCalls(*pending, toolCallID);
  if (auto* waiting = phase.as<TurnPhase::WaitingForToolJobs>()) waiting->jobIDs.erase(toolCallID);
  if (runtime.cancelRequested) {
    phase.value = TurnPhase::Cancelled{};
    return {std::move(runtime), AgentLoopOutcome::cancelled()};
  }
  if (pending->empty()) phase.value = TurnPhase::RequestingLLM{turnID};
  return {std::move(runtime), std::nullopt};
}

}  // namespace

Result TurnReducer::reduce(TurnRuntime runtime, const TurnEvent& event) {
  if (!runtime.lastTurnID) runtime.lastTurnID = runtime.phase.turnID();
  auto& phase = runtime.phase;
  const bool requesting = phase.as<TurnPhase::RequestingLLM>() != nullptr;

  return std::visit(
      [&](const auto& e) -> Result {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, TurnEvent::StartTurn>) {
          if (phase.isActive()) return {std::move(runtime), AgentLoopOutcome::failed(turnAlreadyRunning)};
          runtime.reset();
          runtime.lastTurnID = e.turnID;
          runtime.phase.value = TurnPhase::RequestingLLM{e.turnID};
          return {std::move(runtime), std::nullopt};
        } else if constexpr (std::is_same_v<E, TurnEvent::StreamingToolCallReady>) {
          if (!requesting) return {std::move(runtime), std::nullopt};
          const bool listed = std::any_of(runtime.speculativeToolCalls.begin(), runtime.speculativeToolCalls.end(),
                                          [&](const SpeculativeToolCall& call) { return call.id == e.call.id; });
          if (!listed) {
            runtime.speculativeToolCalls.push_back(
                SpeculativeToolCall{e.call.id, e.call.name, e.call.arguments, std::nullopt});
          }
          return {std::move(runtime), std::nullopt};
        } else if constexpr (std::is_same_v<E, TurnEvent::LLMResponded>) {
          if (!requesting) return {std::move(runtime), std::nullopt};
          const auto turnID = phase.as<TurnPhase::RequestingLLM>()->turnID;
          runtime.llmRecoveryAttempts = 0;
          runtime.llmRecoveryHint.reset();
          if (e.response.toolCalls && !e.response.toolCalls->empty()) {
            std::vector<MessageToolCall> calls;
            for (const auto& call : *e.response.toolCalls) {
              if (e.answeredToolCallIDs.contains(call.id)) continue;
              calls.push_back(MessageToolCall{.id = call.id, .name = call.name, .arguments = call.arguments});
            }
            if (calls.empty()) {
              runtime.clearSpeculativeState();
              phase.value = TurnPhase::RequestingLLM{turnID};
            } else {
              phase.value = TurnPhase::ExecutingTools{turnID, e.assistantMessageID, std::move(calls)};
            }
            return {std::move(runtime), std::nullopt};
          }
          runtime.clearSpeculativeState();
          phase.value = TurnPhase::Completed{};
          return {std::move(runtime), AgentLoopOutcome::completed()};
        } else if constexpr (std::is_same_v<E, TurnEvent::LLMFailed>) {
          runtime.clearSpeculativeState();
          phase.value = TurnPhase::Failed{e.reason};
          return {std::move(runtime), AgentLoopOutcome::failed(e.reason)};
        } else if constexpr (std::is_same_v<E, TurnEvent::LLMRetryableFailure>) {
          if (!requesting) return {std::move(runtime), std::nullopt};
          runtime.clearSpeculativeState();
          if (runtime.llmRecoveryAttempts >= maxLLMRecoveryAttempts) {
            phase.value = TurnPhase::Failed{e.reason};
            return {std::move(runtime), AgentLoopOutcome::failed(e.reason)};
          }
          ++runtime.llmRecoveryAttempts;
          runtime.llmRecoveryHint = llmRecoveryHintText;
          return {std::move(runtime), std::nullopt};
        } else if constexpr (std::is_same_v<E, TurnEvent::ToolCallCompleted> ||
                             std::is_same_v<E, TurnEvent::ToolJobCompleted>) {
          return toolResult(std::move(runtime), e.toolCallID);
        } else if constexpr (std::is_same_v<E, TurnEvent::ToolJobCreated>) {
          if (e.jobID.empty()) return {std::move(runtime), std::nullopt};
          if (auto* executing = phase.as<TurnPhase::ExecutingTools>()) {
            if (!hasCall(executing->pendingToolCalls, e.jobID)) return {std::move(runtime), std::nullopt};
            phase.value = TurnPhase::WaitingForToolJobs{
                executing->turnID, executing->assistantMessageID, std::move(executing->pendingToolCalls), {e.jobID}};
          } else if (auto* waiting = phase.as<TurnPhase::WaitingForToolJobs>()) {
            if (hasCall(waiting->pendingToolCalls, e.jobID)) waiting->jobIDs.insert(e.jobID);
          }
          return {std::move(runtime), std::nullopt};
        } else if constexpr (std::is_same_v<E, TurnEvent::ToolNeedsUserInput>) {
          std::optional<TurnPhase::AwaitingUser> next;
          auto suspend = [&](auto& tools) {
            if (!hasCall(tools.pendingToolCalls, e.toolCallID)) return;
            removeCalls(tools.pendingToolCalls, e.toolCallID);
            next = TurnPhase::AwaitingUser{tools.turnID, tools.assistantMessageID, std::move(tools.pendingToolCalls),
                                           e.suspension};
          };
          if (auto* executing = phase.as<TurnPhase::ExecutingTools>()) suspend(*executing);
          if (auto* waiting = phase.as<TurnPhase::WaitingForToolJobs>()) suspend(*waiting);
          if (!next) return {std::move(runtime), std::nullopt};
          runtime.pendingSuspensions.insert_or_assign(e.toolCallID, e.suspension);
          if (std::find(runtime.suspensionOrder.begin(), runtime.suspensionOrder.end(), e.toolCallID) ==
              runtime.suspensionOrder.end()) {
            runtime.suspensionOrder.push_back(e.toolCallID);
          }
          runtime.suspensionAssistantMessageID = next->assistantMessageID;
          phase.value = std::move(*next);
          return {std::move(runtime), AgentLoopOutcome::suspended(awaitingUserResponse)};
        } else {
          runtime.cancelRequested = true;
          if (phase.isTerminal()) return {std::move(runtime), std::nullopt};
          runtime.pendingSuspensions.clear();
          runtime.suspensionOrder.clear();
          runtime.suspensionAssistantMessageID.reset();
          runtime.clearSpeculativeState();
          phase.value = TurnPhase::Cancelled{};
          return {std::move(runtime), AgentLoopOutcome::cancelled()};
        }
      },
      event.value);
}

}  // namespace kivo::plugin_agent_loop
