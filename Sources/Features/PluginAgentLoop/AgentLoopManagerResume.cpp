// Continuing a suspended turn with the user's answer, and stopping a turn.
#include <algorithm>
#include <unordered_set>
#include <utility>

#include "Platform/Async/MainActor.hpp"
#include "PluginAgentLoop/AgentLoopLog.hpp"
#include "PluginAgentLoop/AgentLoopManager.hpp"
#include "ProviderAgentLoop/AgentLoopError.hpp"
#include "ProviderLifecycleHooks/LifecycleHooksProviding.hpp"
#include "ProviderMessage/MessageManaging.hpp"
#include "ProviderToolManager/ToolManagerProviding.hpp"

namespace kivo::plugin_agent_loop {

using platform::async::Task;

using platform::foundation::Date;
using provider_agent_loop::AgentLoopError;
using provider_agent_loop::AgentLoopEvent;
using provider_agent_loop::AgentLoopOutcome;
using provider_agent_loop::AgentTurnResumeRequest;
using provider_message::Message;
using provider_message::MessageRole;

namespace {

// Both ways of closing a call on cancel use this text: the rejected result on a call awaiting
// approval and the tool message for a call without an answer.
constexpr const char* turnStoppedText = "Tool execution was cancelled because the turn was stopped.";

// Builds the tool-role message that answers one call. The link is toolCallID: resume and
// closeUnansweredToolCalls match on it to tell whether a call already has its answer.
Message toolMessage(UUID conversationID, UUID turnID, const std::string& toolCallID, std::string content,
                    bool isError) {
  Message message{.id = UUID::random(),
                  .conversationID = conversationID,
                  .role = MessageRole::tool,
                  .content = std::move(content),
                  .createdAt = Date::now(),
                  .turnID = turnID};
  message.isError = isError;
  message.toolCallID = toolCallID;
  return message;
}

}  // namespace

// Checks that the request fits the open suspension, gets the answer turned into a tool result,
// stores that result, and lets the reducer move the turn on. A mismatch throws; a cancel noticed
// after the answer returns a cancelled outcome instead. Returns once the turn ends or the next
// suspension is presented.
Task<AgentLoopOutcome> AgentLoopManager::resume(AgentTurnResumeRequest request, UUID conversationID) {
  // Holds the manager alive while this coroutine is suspended in the waits below.
  auto self = shared_from_this();
  platform::async::assertMainActor("AgentLoopManager.resume");
  if (!runtimes_.contains(conversationID)) throw AgentLoopError::invalidResumeRequest();
  // Claims the conversation before the first co_await, so a second resume that starts during one
  // of the waits fails here instead of answering the same suspension twice. From this point each
  // early exit goes through endResume to give the claim back.
  if (!resumingConversations_.insert(conversationID).second) throw AgentLoopError::invalidResumeRequest();

  auto snapshot = runtimes_.at(conversationID);
  // The task that led to the suspension may still be winding down. Only its end matters here, so
  // whatever it throws is dropped.
  if (isTaskRunning(snapshot.task)) {
    try {
      co_await snapshot.task.value();
    } catch (...) {
    }
  }
  const auto* awaiting = snapshot.phase.as<TurnPhase::AwaitingUser>();
  // The answer must name the very suspension that is open, and that suspension must belong to a
  // tool call, since the rest of the method works on that call.
  if (!awaiting || awaiting->suspension.suspensionID != request.suspensionID || !awaiting->suspension.toolCallID) {
    endResume(conversationID, false);
    throw AgentLoopError::invalidResumeRequest();
  }
  const auto suspended = *awaiting;
  const auto toolCallID = *suspended.suspension.toolCallID;

  // historyRead has to stay in scope, because history is only a reference into it.
  const auto historyRead = co_await services_.messages->sharedMessagesSnapshot(conversationID);
  const auto& history = *historyRead;
  std::optional<UUID> assistantID;
  std::optional<MessageToolCall> heldCall;
  // Searches from the newest message back, so if two assistant messages carry the same call id,
  // the later one receives the result. The break leaves only the inner loop; the assistantID test
  // ends the outer one.
  for (auto message = history.rbegin(); message != history.rend() && !assistantID; ++message) {
    if (message->role != MessageRole::assistant || !message->toolCalls) continue;
    for (const auto& call : *message->toolCalls) {
      if (call.id != toolCallID) continue;
      assistantID = message->id;
      heldCall = call;
      break;
    }
  }
  if (!assistantID) {
    endResume(conversationID, false);
    throw AgentLoopError::invalidResumeRequest();
  }

  const kit_agent_tool::ToolCall held{
      .id = heldCall->id,
      .name = heldCall->name,
      .arguments = heldCall->arguments,
      .authorizationState = kit_agent_tool::ToolCallAuthorizationState::pendingAuthorization};
  const auto resolved =
      co_await services_.toolManager->resolveApproval(request.answer, held, conversationID, suspended.turnID);
  const auto result = messageToolResult(resolved);
  // Read again because messages may have changed during the wait for the approval. It stands
  // before the cancel check since it waits too: placed after, it would let a cancel land between
  // the check and the writes.
  const auto afterAnswerRead = co_await services_.messages->sharedMessagesSnapshot(conversationID);
  const auto& afterAnswer = *afterAnswerRead;

  // From here on nothing waits: the turn is taken as it is after the answer and the read, so that a
  // cancel meanwhile drops the answer, and a call whose job ended meanwhile is not put back.
  const auto found = runtimes_.find(conversationID);
  // Null in three cases: the runtime is gone, a cancel was requested, or the phase is no longer
  // AwaitingUser.
  const auto* waiting = found == runtimes_.end() || found->second.cancelRequested
                            ? nullptr
                            : found->second.phase.as<TurnPhase::AwaitingUser>();
  // Turn and suspension are both compared, so a newer question in the same conversation does not
  // take this answer.
  if (!waiting || waiting->turnID != suspended.turnID || waiting->suspension.suspensionID != request.suspensionID) {
    agent_loop_log::manager().info(platform::log::pub(t()), "恢复回合前检测到回合已被取消，放弃本次恢复 conversation=",
                                   agent_loop_log::shortID(conversationID),
                                   ", turn=", agent_loop_log::shortID(suspended.turnID));
    endResume(conversationID, false);
    co_return AgentLoopOutcome::cancelled();
  }

  services_.messages->updateToolCallResult(result, toolCallID, *assistantID, conversationID);
  // Looks for a tool message the call already has. If there is one, its content is replaced,
  // otherwise a message is inserted, so the call does not end up with two answers.
  const auto answered = std::find_if(afterAnswer.rbegin(), afterAnswer.rend(), [&](const Message& message) {
    return message.role == MessageRole::tool && message.toolCallID == toolCallID;
  });
  if (answered != afterAnswer.rend()) {
    services_.messages->updateMessage(answered->id, conversationID, result.content);
  } else {
    services_.messages->insertMessage(
        toolMessage(conversationID, suspended.turnID, toolCallID, result.content, result.isError), conversationID);
  }

  // The answered call goes back into its batch, with the calls still open.
  std::vector<MessageToolCall> pending{
      MessageToolCall{.id = heldCall->id, .name = heldCall->name, .arguments = heldCall->arguments}};
  // With answered call a and open calls b and c the batch becomes a, b, c, and the completion
  // event for a is then reduced against that batch.
  pending.insert(pending.end(), waiting->pendingToolCalls.begin(), waiting->pendingToolCalls.end());
  // Works on a copy: waiting points into the stored runtime, which stays unchanged until
  // insert_or_assign below.
  auto next = found->second;
  next.removeSuspension(toolCallID);
  next.phase.value = TurnPhase::ExecutingTools{suspended.turnID, *assistantID, std::move(pending)};
  next.completionDelivered = false;
  auto [reduced, outcome] =
      TurnReducer::reduce(std::move(next), TurnEvent{TurnEvent::ToolCallCompleted{toolCallID, result}});
  runtimes_.insert_or_assign(conversationID, std::move(reduced));
  // An outcome here means the reducer already ended the turn, so no start hook runs and no further
  // event is emitted from this method.
  if (outcome) {
    finishTurn(conversationID, suspended.turnID, *outcome);
    endResume(conversationID, true);
    co_return *outcome;
  }

  if (auto hooks = lifecycleHooks_) {
    const provider_lifecycle_hooks::TurnLifecycleContext context{conversationID, suspended.turnID, std::nullopt};
    co_await hooks->runTurnStarted(context);
  }
  // The hook wait lets other work change the map, so the runtime is looked up anew and its phase
  // decides. Open calls are announced for execution; failing that, a further suspension is
  // presented; only when neither applies and the phase is RequestingLLM does the turn advance to
  // the model.
  if (const auto found = runtimes_.find(conversationID); found != runtimes_.end()) {
    if (const auto* executing = found->second.phase.as<TurnPhase::ExecutingTools>();
        executing && !executing->pendingToolCalls.empty()) {
      emit(AgentLoopEvent{AgentLoopEvent::ToolCallsReceived{
          conversationID, suspended.turnID, executing->assistantMessageID, executing->pendingToolCalls}});
    } else if (auto presented = presentNextSuspension(conversationID, suspended.turnID)) {
      endResume(conversationID, true);
      co_return *presented;
    } else if (found->second.phase.as<TurnPhase::RequestingLLM>()) {
      emit(AgentLoopEvent{AgentLoopEvent::Started{conversationID, suspended.turnID}});
      advanceTurn(conversationID, suspended.turnID);
    }
  }
  // Released before the long wait, because the turn may suspend again during it, and the resume
  // for that new suspension would otherwise be refused at the top.
  resumingConversations_.erase(conversationID);
  auto finalOutcome = co_await awaitTurnOutcome(conversationID, suspended.turnID);
  endResume(conversationID, true);
  co_return finalOutcome;
}

// Gives back the claim taken by resume. With committed false the answer was not taken up, so a
// suspension that is still open is announced again through a Suspended event; with true nothing is
// emitted.
void AgentLoopManager::endResume(UUID conversationID, bool committed) {
  resumingConversations_.erase(conversationID);
  if (committed) return;
  const auto found = runtimes_.find(conversationID);
  if (found == runtimes_.end()) return;
  const auto* awaiting = found->second.phase.as<TurnPhase::AwaitingUser>();
  if (awaiting && found->second.lastTurnID == awaiting->turnID) {
    emit(AgentLoopEvent{AgentLoopEvent::Suspended{conversationID, awaiting->turnID, awaiting->suspension}});
  }
}

// Stops the active turn; without a runtime, a current turn or an active phase it does nothing. The
// stored messages are settled first, then the state is reduced, and only then are the task and the
// jobs cancelled and the turn finished. A resume waiting meanwhile finds the changed state and
// drops its answer.
void AgentLoopManager::cancel(UUID conversationID) {
  platform::async::assertMainActor("AgentLoopManager.cancel");
  const auto found = runtimes_.find(conversationID);
  if (found == runtimes_.end()) return;
  const auto turnID = found->second.currentTurnID();
  if (!turnID || !found->second.phase.isActive()) return;

  // Must come before the Cancel event, because it reads the held call from the AwaitingUser phase.
  rejectPendingAuthorization(conversationID, found->second);
  closeUnansweredToolCalls(conversationID, *turnID);
  (void)reduceStored(conversationID, TurnEvent{TurnEvent::Cancel{}});
  // Fetched again rather than through found, since reduceStored has written to the stored state in
  // between.
  auto& runtime = runtimeFor(conversationID);
  runtime.completionDelivered = false;
  if (runtime.task.valid()) {
    runtime.task.cancel();
    runtime.task = {};
  }
  services_.toolManager->cancelJobsForTurn(*turnID);
  finishTurn(conversationID, *turnID, AgentLoopOutcome::cancelled());
}

// Marks the call held for approval as rejected on its assistant message. It writes no tool
// message; closeUnansweredToolCalls, run next by cancel, adds that one.
void AgentLoopManager::rejectPendingAuthorization(UUID conversationID, const TurnRuntime& runtime) {
  const auto* awaiting = runtime.phase.as<TurnPhase::AwaitingUser>();
  if (!awaiting || !awaiting->suspension.toolCallID) return;
  const auto toolCallID = *awaiting->suspension.toolCallID;
  const auto assistantID = awaiting->assistantMessageID;
  const auto assistant = services_.messages->message(assistantID, conversationID);
  if (!assistant || !assistant->toolCalls) return;
  const auto call = std::find_if(assistant->toolCalls->begin(), assistant->toolCalls->end(),
                                 [&](const MessageToolCall& stored) { return stored.id == toolCallID; });
  // A call that has already left the pending state keeps the state and result it has.
  if (call == assistant->toolCalls->end() || call->authorizationState != "pendingAuthorization") return;
  services_.messages->updateToolCallResult(MessageToolResult{.content = turnStoppedText, .isError = true}, toolCallID,
                                           assistantID, conversationID, std::string("userRejected"));
}

// Gives each tool call in the conversation that lacks a tool message a closing one. If calls a and
// b exist and only a has been answered, one message is added, for b. Older turns are covered too,
// and their closing messages carry the given turnID.
void AgentLoopManager::closeUnansweredToolCalls(UUID conversationID, UUID turnID) {
  const auto messagesRead = services_.messages->sharedMessages(conversationID);
  const auto& messages = *messagesRead;
  std::unordered_set<std::string> answered;
  for (const auto& message : messages) {
    if (message.role == MessageRole::tool && message.toolCallID) answered.insert(*message.toolCallID);
  }
  for (const auto& message : messages) {
    if (message.role != MessageRole::assistant || !message.toolCalls) continue;
    for (const auto& call : *message.toolCalls) {
      // insert both tests and marks the id, so an id that occurs twice among the calls gets a
      // single closing message.
      if (!answered.insert(call.id).second) continue;
      services_.messages->insertMessage(toolMessage(conversationID, turnID, call.id, turnStoppedText, false),
                                        conversationID);
    }
  }
}

}  // namespace kivo::plugin_agent_loop
