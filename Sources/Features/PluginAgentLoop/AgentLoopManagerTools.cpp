// The tool batch: what the tool runtime reports for a turn's calls becomes results, tool messages,
// suspensions and the next model request.
#include <algorithm>
#include <utility>

#include "KitAgentTool/ToolInteractionPayload.hpp"
#include "Platform/Foundation/Encoding.hpp"
#include "PluginAgentLoop/AgentLoopLog.hpp"
#include "PluginAgentLoop/AgentLoopManager.hpp"
#include "ProviderMessage/MessageManaging.hpp"
#include "ProviderToolManager/ToolJob.hpp"
#include "ProviderToolManager/ToolManagerEvent.hpp"

namespace kivo::plugin_agent_loop {

using platform::async::Task;

using kit_agent_tool::ToolCall;
using kit_agent_tool::ToolCallResult;
using platform::foundation::Date;
using provider_agent_loop::AgentLoopEvent;
using provider_agent_loop::AgentLoopOutcome;
using provider_agent_loop::AgentLoopSuspension;
using provider_message::Message;
using provider_message::MessageRole;
using provider_message::MessageToolInteractionState;
using provider_tool_manager::BatchToolResult;
using provider_tool_manager::ToolJob;
using provider_tool_manager::ToolJobEvent;
using provider_tool_manager::ToolManagerEvent;

namespace {

// State string passed along with a stored result when its content is interaction text, so the
// saved call is marked as held.
constexpr const char* pendingAuthorization = "pendingAuthorization";
// The result of a call its batch reported nothing for.
constexpr const char* unreportedCallText = "Tool execution did not report a result for this call.";

// Gives updateToolCallResult its optional state argument. Content that is not interaction text
// yields nullopt, so a plain question to the user is stored without a state string.
std::optional<std::string> interactionState(const std::string& content) {
  if (kit_agent_tool::ToolInteractionPayload::isInteractionText(content)) return std::string(pendingAuthorization);
  return std::nullopt;
}

// False both when the call is not in the list and when the phase has no pending list at all, so
// callers can use it as the one test that a result is still wanted.
bool isPending(const TurnPhase& phase, const std::string& toolCallID) {
  const auto* pending = phase.pendingToolCalls();
  return pending && std::any_of(pending->begin(), pending->end(),
                                [&](const MessageToolCall& call) { return call.id == toolCallID; });
}

}  // namespace

// Converts a runtime result to the form kept in messages, without touching any turn. Image bytes
// become base64 text next to their MIME type. An interaction state that is no longer waiting
// counts as answered, with an empty string when it carries no answer.
MessageToolResult AgentLoopManager::messageToolResult(const ToolCallResult& result) {
  MessageToolResult converted{.content = result.content,
                              .duration = result.duration,
                              .isError = result.isError,
                              .awaitingUserResponse = result.awaitingUserResponse};
  for (const auto& image : result.images) {
    converted.imageAttachments.push_back({platform::foundation::base64Encode(image.data), image.mimeType});
  }
  if (result.interactionState) {
    converted.interactionState =
        result.interactionState->isWaiting()
            ? MessageToolInteractionState::waiting()
            : MessageToolInteractionState::answered(result.interactionState->answer().value_or(""));
  }
  return converted;
}

// Adds the result as a separate tool message, next to the copy that updateToolCallResult writes
// onto the assistant message. Callers use it only for finished calls: a call that waits for the
// user gets no tool message until it has a final result.
void AgentLoopManager::appendToolMessage(UUID conversationID, UUID turnID, const std::string& toolCallID,
                                         const MessageToolResult& result) {
  Message message{.id = UUID::random(),
                  .conversationID = conversationID,
                  .role = MessageRole::tool,
                  .content = result.content,
                  .createdAt = Date::now(),
                  .turnID = turnID};
  message.isError = result.isError;
  message.toolCallID = toolCallID;
  services_.messages->insertMessage(std::move(message), conversationID);
}

// The event is taken by value, so its vectors can be moved into the handlers and outlive the
// caller's event across suspensions. Other payload kinds fall through without effect.
Task<void> AgentLoopManager::handleToolManagerEvent(ToolManagerEvent event) {
  auto self = shared_from_this();
  if (auto* batch = std::get_if<ToolManagerEvent::BatchCompleted>(&event.payload)) {
    // handleBatchCompleted reads calls.front(), so an empty batch must stop here.
    if (batch->toolCalls.empty()) co_return;
    co_await handleBatchCompleted(batch->conversationID, batch->turnID, std::move(batch->toolCalls),
                                  std::move(batch->results));
  } else if (auto* authorized = std::get_if<ToolManagerEvent::AuthorizedCompleted>(&event.payload)) {
    co_await handleAuthorizedCompleted(authorized->conversationID, authorized->turnID, std::move(authorized->toolCall),
                                       std::move(authorized->result));
  }
}

// Runs synchronously inside the job callback. Created, started and waiting events all take the
// same path, so one job can report its call to the turn several times. The four ways a job can end
// share one handler, which works from the reported result and the job snapshot.
void AgentLoopManager::handleToolJobEvent(const ToolJobEvent& event) {
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, ToolJobEvent::Created> || std::is_same_v<E, ToolJobEvent::Started> ||
                      std::is_same_v<E, ToolJobEvent::WaitingForUser>) {
          (void)recordToolJobCreated(e.job);
        } else if constexpr (std::is_same_v<E, ToolJobEvent::Completed> || std::is_same_v<E, ToolJobEvent::Failed> ||
                             std::is_same_v<E, ToolJobEvent::Cancelled> || std::is_same_v<E, ToolJobEvent::TimedOut>) {
          handleToolJobFinished(e.jobID, e.result, e.snapshot);
        }
      },
      event.payload);
}

// Brings the conversation into a phase that can take the result of this call. There are three
// cases: the turn is already running tools, it is held on exactly this call and goes back to
// running, or no runtime exists and one is rebuilt from the history. On false the callers drop the
// report for the turn. The turn ID is not compared here; the callers do that afterwards.
Task<bool> AgentLoopManager::prepareRuntimeForToolResults(UUID conversationID, std::optional<UUID> turnID,
                                                          ToolCall toolCall) {
  auto self = shared_from_this();
  if (const auto found = runtimes_.find(conversationID); found != runtimes_.end()) {
    auto& runtime = found->second;
    if (runtime.phase.as<TurnPhase::ExecutingTools>() || runtime.phase.as<TurnPhase::WaitingForToolJobs>()) {
      co_return true;
    }
    const auto* awaiting = runtime.phase.as<TurnPhase::AwaitingUser>();
    // While the turn is held, only the call it is held on may wake it. A result for another call
    // is turned away and leaves the suspension in place.
    if (!awaiting || awaiting->suspension.toolCallID != toolCall.id) co_return false;
    // A resume that answered the call stores its result and puts it back into the batch itself;
    // the tool manager's report of the same run would store it a second time.
    if (resumingConversations_.contains(conversationID)) co_return false;
    // The reported call goes first and is skipped in the copy loop, so it is listed once. With
    // pending [a, b] and a report for b the list becomes [b, a]. After presentNextSuspension the
    // held list is empty, and without this entry the call's own result would be ignored as not
    // pending.
    std::vector<MessageToolCall> pending{
        MessageToolCall{.id = toolCall.id, .name = toolCall.name, .arguments = toolCall.arguments}};
    for (const auto& call : awaiting->pendingToolCalls) {
      if (call.id != toolCall.id) pending.push_back(call);
    }
    // The new phase value is fully built from awaiting before the assignment replaces the phase
    // that awaiting points into. Do not read awaiting after this line.
    runtime.phase.value = TurnPhase::ExecutingTools{awaiting->turnID, awaiting->assistantMessageID, std::move(pending)};
    runtime.completionDelivered = false;
    runtime.removeSuspension(toolCall.id);
    co_return true;
  }

  // No runtime (a restart since the call was held): the turn comes back from the history.
  const auto messagesRead = co_await services_.messages->sharedMessagesSnapshot(conversationID);
  const auto& messages = *messagesRead;
  // The history read can suspend, and a turn may have started in the meantime. That newer runtime
  // wins; overwriting it would lose its state.
  if (runtimes_.contains(conversationID)) co_return false;
  // Searches from the newest message back, so if a call ID occurs more than once the latest
  // assistant message is used.
  const auto holder = std::find_if(messages.rbegin(), messages.rend(), [&](const Message& message) {
    return message.role == MessageRole::assistant && message.toolCalls &&
           std::any_of(message.toolCalls->begin(), message.toolCalls->end(),
                       [&](const MessageToolCall& call) { return call.id == toolCall.id; });
  });
  if (holder == messages.rend()) co_return false;
  // The turn ID comes from the event if it has one, then from the stored message, and only as a
  // last resort is a new one made.
  const auto restoredTurnID = turnID ? *turnID : holder->turnID.value_or(UUID::random());
  std::vector<MessageToolCall> pending;
  for (const auto& call : *holder->toolCalls) {
    // Keeps the reported call even if it already has a result, because handleAuthorizedCompleted
    // stores that result before it asks for the runtime. Of the others, only open calls return:
    // with a reported, b finished and c without a result, pending is [a, c].
    if (call.id == toolCall.id || !call.result || call.result->awaitingUserResponse) {
      pending.push_back(MessageToolCall{.id = call.id, .name = call.name, .arguments = call.arguments});
    }
  }
  TurnRuntime restored;
  restored.phase.value = TurnPhase::ExecutingTools{restoredTurnID, holder->id, std::move(pending)};
  runtimes_.insert_or_assign(conversationID, std::move(restored));
  agent_loop_log::manager().info(
      platform::log::pub(t()), "已从历史消息恢复授权工具回合 conversation=", agent_loop_log::shortID(conversationID),
      ", turn=", agent_loop_log::shortID(restoredTurnID), ", toolCall=", platform::log::pub(toolCall.id));
  // The rebuilt turn did not pass through a normal start, so listeners are told about it here,
  // after the runtime is in the map.
  emit(AgentLoopEvent{AgentLoopEvent::Started{conversationID, restoredTurnID}});
  co_return true;
}

// Applies a batch to its turn, pairing calls and results by index. Each finished call is written
// to the assistant message, appended as a tool message and then reduced into the turn, in that
// order, so the history holds the result before the turn moves on. The batch ends in one of three
// ways: an outcome finishes the turn, a held call suspends it, or continueAfterToolResults picks
// the next step.
Task<void> AgentLoopManager::handleBatchCompleted(UUID conversationID, std::optional<UUID> turnID,
                                                  std::vector<ToolCall> calls, std::vector<BatchToolResult> results) {
  auto self = shared_from_this();
  const auto first = calls.front();
  if (!co_await prepareRuntimeForToolResults(conversationID, turnID, first)) co_return;

  // Looked up again because the wait above may have let other work change or remove the runtime.
  const auto found = runtimes_.find(conversationID);
  if (found == runtimes_.end()) co_return;
  const auto& phase = found->second.phase;
  if (!phase.as<TurnPhase::ExecutingTools>() && !phase.as<TurnPhase::WaitingForToolJobs>()) co_return;
  // The turn, assistant message ID and pending list are taken as copies, since the events reduced
  // in the loop act on the runtime they come from.
  const auto turn = *phase.turnID();
  const auto* executing = phase.as<TurnPhase::ExecutingTools>();
  const auto assistantID =
      executing ? executing->assistantMessageID : phase.as<TurnPhase::WaitingForToolJobs>()->assistantMessageID;
  const auto pending = *phase.pendingToolCalls();
  // A report without a turn ID is accepted for the current turn; one that names a different turn
  // is dropped.
  if (turnID && *turnID != turn) co_return;

  auto& messages = *services_.messages;
  std::optional<AgentLoopSuspension> suspension;
  // With three calls and two results this is 2, and the third call is closed as unreported further
  // down. Results beyond the number of calls are ignored.
  const auto pairs = std::min(calls.size(), results.size());
  for (std::size_t index = 0; index < pairs; ++index) {
    const auto& call = calls[index];
    const auto& reported = results[index];
    // A call that was not open when the batch arrived keeps the result it already has.
    if (std::none_of(pending.begin(), pending.end(), [&](const MessageToolCall& p) { return p.id == call.id; })) {
      continue;
    }
    std::optional<AgentLoopOutcome> outcome;
    switch (reported.kind()) {
      case BatchToolResult::Kind::executed: {
        auto result = messageToolResult(reported.result());
        if (!result.awaitingUserResponse) {
          messages.updateToolCallResult(result, call.id, assistantID, conversationID);
          appendToolMessage(conversationID, turn, call.id, result);
          outcome = reduceStored(conversationID, TurnEvent{TurnEvent::ToolCallCompleted{call.id, result}});
        } else {
          // A held call is stored but gets no tool message and no completion event. Its suspension
          // is reduced after the loop.
          messages.updateToolCallResult(result, call.id, assistantID, conversationID, interactionState(result.content));
          suspension = AgentLoopSuspension::userInput(conversationID, call.id, result.content);
        }
        break;
      }
      case BatchToolResult::Kind::blocked: {
        // A refusal counts as a finished call with an error result, so the model is given the
        // reason and the turn does not stay open for it.
        const MessageToolResult result{.content = reported.reason(), .isError = true};
        messages.updateToolCallResult(result, call.id, assistantID, conversationID);
        appendToolMessage(conversationID, turn, call.id, result);
        outcome = reduceStored(conversationID, TurnEvent{TurnEvent::ToolCallCompleted{call.id, result}});
        break;
      }
      case BatchToolResult::Kind::needsUserResponse: {
        // Here the runtime has no result yet, so a waiting one is built from the payload. The same
        // payload text becomes the content of the suspension.
        const MessageToolResult result{.content = reported.payload(),
                                       .awaitingUserResponse = true,
                                       .interactionState = MessageToolInteractionState::waiting()};
        messages.updateToolCallResult(result, call.id, assistantID, conversationID,
                                      interactionState(reported.payload()));
        suspension = AgentLoopSuspension::userInput(conversationID, call.id, reported.payload());
        break;
      }
    }
    // An outcome means the turn is over, so the remaining pairs must not be written into it.
    if (outcome) {
      finishTurn(conversationID, turn, *outcome);
      co_return;
    }
    if (suspension) break;
  }

  if (!suspension) {
    // Calls the batch gave no result for would keep the turn waiting for ever: each is closed with
    // a failed result.
    if (results.size() < calls.size()) {
      const std::vector<MessageToolCall> unreported = [&] {
        std::vector<MessageToolCall> list;
        for (std::size_t index = results.size(); index < calls.size(); ++index) {
          list.push_back(MessageToolCall{.id = calls[index].id, .name = calls[index].name});
        }
        return list;
      }();
      closeUnreportedCalls(conversationID, turn, assistantID, unreported);
      // Closing calls can itself finish the turn. Continue only if the runtime still exists, has
      // not reached a terminal phase and has not passed to another turn; a missing lastTurnID is
      // taken as the same turn.
      const auto after = runtimes_.find(conversationID);
      if (after == runtimes_.end() || after->second.lastTurnID.value_or(turn) != turn ||
          after->second.phase.isTerminal()) {
        co_return;
      }
    }
    continueAfterToolResults(conversationID, turn);
    co_return;
  }
  const auto toolCallID = suspension->toolCallID.value_or("");
  // The event is reduced only now, after the finished calls before the held one have been stored
  // and counted.
  if (auto outcome = reduceStored(conversationID, TurnEvent{TurnEvent::ToolNeedsUserInput{toolCallID, *suspension}})) {
    finishTurn(conversationID, turn, *outcome);
  }
}

// Gives each call that is still open a failed result through the same three steps as a real one.
// For three calls and one result, the calls at index 1 and 2 are closed.
void AgentLoopManager::closeUnreportedCalls(UUID conversationID, UUID turnID, UUID assistantMessageID,
                                            const std::vector<MessageToolCall>& calls) {
  for (const auto& call : calls) {
    const auto found = runtimes_.find(conversationID);
    // The runtime is looked up for each call because reducing the previous one may have changed
    // the phase or its pending list.
    if (found == runtimes_.end() || !isPending(found->second.phase, call.id)) continue;
    const MessageToolResult result{.content = unreportedCallText, .isError = true};
    services_.messages->updateToolCallResult(result, call.id, assistantMessageID, conversationID);
    appendToolMessage(conversationID, turnID, call.id, result);
    if (auto outcome = reduceStored(conversationID, TurnEvent{TurnEvent::ToolCallCompleted{call.id, result}})) {
      finishTurn(conversationID, turnID, *outcome);
      return;
    }
  }
}

// Handles the result of a single call that ran after authorization. The result goes into the
// history first and the turn is dealt with second, so it is kept even when no turn can take it any
// more.
Task<void> AgentLoopManager::handleAuthorizedCompleted(UUID conversationID, std::optional<UUID> turnID, ToolCall call,
                                                       ToolCallResult reported) {
  auto self = shared_from_this();
  const auto result = messageToolResult(reported);
  const auto messagesRead = co_await services_.messages->sharedMessagesSnapshot(conversationID);
  const auto& messages = *messagesRead;
  const auto holder = std::find_if(messages.rbegin(), messages.rend(), [&](const Message& message) {
    return message.role == MessageRole::assistant && message.toolCalls &&
           std::any_of(message.toolCalls->begin(), message.toolCalls->end(),
                       [&](const MessageToolCall& stored) { return stored.id == call.id; });
  });
  if (holder != messages.rend()) {
    // Stored with the call's own authorization state, not the text-based state from
    // interactionState. Without a message that holds the call, nothing is stored here.
    services_.messages->updateToolCallResult(result, call.id, holder->id, conversationID,
                                             std::string(kit_agent_tool::toString(call.authorizationState)));
  }
  if (!co_await prepareRuntimeForToolResults(conversationID, turnID, call)) co_return;
  const auto found = runtimes_.find(conversationID);
  if (found == runtimes_.end()) co_return;
  const auto* executing = found->second.phase.as<TurnPhase::ExecutingTools>();
  if (!executing) co_return;
  const auto turn = executing->turnID;
  if (turnID && *turnID != turn) co_return;
  // A call that is no longer open has been settled already; going on would add a second tool
  // message for it.
  if (!isPending(found->second.phase, call.id)) co_return;

  // The authorized run can itself ask the user something. The turn is then held on the same call
  // again, without a tool message.
  if (result.awaitingUserResponse) {
    const auto suspension = AgentLoopSuspension::userInput(conversationID, call.id, result.content);
    if (auto outcome = reduceStored(conversationID, TurnEvent{TurnEvent::ToolNeedsUserInput{call.id, suspension}})) {
      finishTurn(conversationID, turn, *outcome);
    }
    co_return;
  }
  appendToolMessage(conversationID, turn, call.id, result);
  if (auto outcome = reduceStored(conversationID, TurnEvent{TurnEvent::ToolCallCompleted{call.id, result}})) {
    finishTurn(conversationID, turn, *outcome);
  }
  continueAfterToolResults(conversationID, turn);
}

// Tells the turn that one of its calls runs as a job. Returns false, with nothing reduced, for a
// job without a turn, a conversation without a runtime or a job of another turn. True says only
// that the event was reduced.
bool AgentLoopManager::recordToolJobCreated(const ToolJob& job) {
  if (!job.turnID) return false;
  const auto found = runtimes_.find(job.conversationID);
  if (found == runtimes_.end() || found->second.currentTurnID() != job.turnID) return false;
  (void)reduceStored(job.conversationID, TurnEvent{TurnEvent::ToolJobCreated{job.toolCall.id}});
  return true;
}

// Returns a copy of the runtime as it stands after the event, so later changes to the map do not
// show in it.
std::optional<TurnRuntime> AgentLoopManager::noteToolJobCreated(const ToolJob& job) {
  if (!recordToolJobCreated(job)) return std::nullopt;
  return runtimes_.at(job.conversationID);
}

// Takes a job's final result into its turn. A result claimed by recordSpeculativeResult goes no
// further.
void AgentLoopManager::handleToolJobFinished(const std::string& jobID, const ToolCallResult& reported,
                                             const ToolJob& job) {
  if (jobID != job.id) return;
  if (recordSpeculativeResult(job, reported)) return;
  if (!job.turnID) return;
  // Records the job again before completing it, so a finish that arrives without an earlier
  // created event is still known to the turn.
  const auto runtime = noteToolJobCreated(job);
  if (!runtime || runtime->currentTurnID() != job.turnID) return;
  const auto& phase = runtime->phase;
  // The three phases that carry an assistant message are accepted. AwaitingUser is among them
  // because a job can finish while the turn is held on another call.
  std::optional<UUID> assistantID;
  if (const auto* executing = phase.as<TurnPhase::ExecutingTools>()) assistantID = executing->assistantMessageID;
  if (const auto* waiting = phase.as<TurnPhase::WaitingForToolJobs>()) assistantID = waiting->assistantMessageID;
  if (const auto* awaiting = phase.as<TurnPhase::AwaitingUser>()) assistantID = awaiting->assistantMessageID;
  // Also stops a repeated finish report once the call has left the pending list.
  if (!assistantID || !isPending(phase, job.toolCall.id)) return;

  const auto turn = *job.turnID;
  const auto result = messageToolResult(reported);
  if (result.awaitingUserResponse) {
    services_.messages->updateToolCallResult(result, job.toolCall.id, *assistantID, job.conversationID,
                                             interactionState(result.content));
    const auto suspension = AgentLoopSuspension::userInput(job.conversationID, job.toolCall.id, result.content);
    if (auto outcome =
            reduceStored(job.conversationID, TurnEvent{TurnEvent::ToolNeedsUserInput{job.toolCall.id, suspension}})) {
      finishTurn(job.conversationID, turn, *outcome);
    }
    return;
  }
  services_.messages->updateToolCallResult(result, job.toolCall.id, *assistantID, job.conversationID);
  appendToolMessage(job.conversationID, turn, job.toolCall.id, result);
  if (auto outcome =
          reduceStored(job.conversationID, TurnEvent{TurnEvent::ToolJobCompleted{job.toolCall.id, result}})) {
    finishTurn(job.conversationID, turn, *outcome);
  } else {
    // Only reached while the turn goes on; an outcome has already ended it in the other branch.
    continueAfterToolResults(job.conversationID, turn);
  }
}

// Chooses the next step from the phase that the last event left behind. Calls still open are
// announced again, so if only c of a, b and c is pending, the event carries [c]. In RequestingLLM
// the model is asked next, unless a suspension is still held back. Other phases need nothing from
// here.
void AgentLoopManager::continueAfterToolResults(UUID conversationID, UUID turnID) {
  const auto found = runtimes_.find(conversationID);
  if (found == runtimes_.end()) return;
  const auto& phase = found->second.phase;
  if (const auto* executing = phase.as<TurnPhase::ExecutingTools>()) {
    if (!executing->pendingToolCalls.empty()) {
      emit(AgentLoopEvent{AgentLoopEvent::ToolCallsReceived{
          conversationID, executing->turnID, executing->assistantMessageID, executing->pendingToolCalls}});
    }
  } else if (phase.as<TurnPhase::RequestingLLM>()) {
    // Held questions come before the model request: advanceTurn runs only when no suspension could
    // be presented.
    if (!presentNextSuspension(conversationID, turnID)) advanceTurn(conversationID, turnID);
  }
}

// Moves a turn that is ready for the model into AwaitingUser for one stored suspension. Returns
// nullopt, with nothing changed, if there is none or the assistant message it belongs to is
// unknown.
std::optional<AgentLoopOutcome> AgentLoopManager::presentNextSuspension(UUID conversationID, UUID turnID) {
  const auto found = runtimes_.find(conversationID);
  if (found == runtimes_.end()) return std::nullopt;
  auto& runtime = found->second;
  if (!runtime.phase.as<TurnPhase::RequestingLLM>() || runtime.pendingSuspensions.empty() ||
      !runtime.suspensionAssistantMessageID) {
    return std::nullopt;
  }
  std::optional<std::string> key;
  // Takes the first ID in the recorded order that still has a suspension. With order [b, a] and
  // suspensions for a and c, b is skipped and a is chosen.
  for (const auto& id : runtime.suspensionOrder) {
    if (runtime.pendingSuspensions.contains(id)) {
      key = id;
      break;
    }
  }
  if (!key) {
    // When the order names none of them, the smallest ID is taken, so the choice does not depend
    // on how the map iterates.
    for (const auto& [id, suspension] : runtime.pendingSuspensions) {
      if (!key || id < *key) key = id;
    }
  }
  const auto suspension = runtime.pendingSuspensions.at(*key);
  // The pending list is left empty and the suspension stays in pendingSuspensions.
  // prepareRuntimeForToolResults restores the call and removes the entry when its result arrives.
  runtime.phase.value = TurnPhase::AwaitingUser{turnID, *runtime.suspensionAssistantMessageID, {}, suspension};
  runtime.completionDelivered = false;
  finishTurn(conversationID, turnID, AgentLoopOutcome::suspended(awaitingUserResponse));
  return AgentLoopOutcome::suspended(suspension.suspensionID);
}

}  // namespace kivo::plugin_agent_loop
