/*
 * Takes a turn through its tool calls: a batch goes to the tool manager, its results are written
 * into the conversation, and the turn then gets another model round or is suspended until the user
 * answers. startToolBatch and handleToolManagerEvent are the two halves of a batch, linked by
 * activeToolCalls_; resume and continueResume bring the answer in and go on with the calls still
 * open. suspensions_, pendingSuspensions_ and suspendedTurnIDs_ hold what a resume needs. Reading
 * the history lets other work run, so the turn is checked again after each read before the loop's
 * state is changed.
 */
#include <algorithm>
#include <set>
#include <utility>

#include "KitAgentTool/ToolCall.hpp"
#include "Platform/Foundation/Encoding.hpp"
#include "ProviderAgentLoop/AgentLoopError.hpp"
#include "ProviderAgentLoop/DefaultAgentLoopProvider.hpp"
#include "ProviderConversation/ConversationManaging.hpp"
#include "ProviderLifecycleHooks/LifecycleHooksProviding.hpp"
#include "ProviderMessage/MessageManaging.hpp"
#include "ProviderToolManager/ToolManagerProviding.hpp"

namespace kivo::provider_agent_loop {

using kit_agent_tool::ToolCall;
using kit_agent_tool::ToolCallResult;
using platform::async::Task;
using platform::foundation::Date;
using platform::foundation::UUID;
using provider_conversation::AutomationLevel;
using provider_message::Message;
using provider_message::MessageImageAttachment;
using provider_message::MessageRole;
using provider_message::MessageToolCall;
using provider_message::MessageToolInteractionState;
using provider_message::MessageToolResult;
using provider_tool_manager::BatchToolResult;
using provider_tool_manager::ToolExecutionPolicy;
using provider_tool_manager::ToolManagerEvent;

namespace {

// Chat level blocks everything, which matches requestLLM offering no tools at that level: a call
// that turns up all the same is not run.
ToolExecutionPolicy policyFor(AutomationLevel level) {
  switch (level) {
    case AutomationLevel::chat:
      return ToolExecutionPolicy::blockAll;
    case AutomationLevel::build:
      return ToolExecutionPolicy::requireApprovalForHighRisk;
    case AutomationLevel::autonomous:
      return ToolExecutionPolicy::autoExecute;
  }
  // Reached only for a value outside the enum, which gets the strictest policy.
  return ToolExecutionPolicy::blockAll;
}

ToolCall toolCallFor(const MessageToolCall& call) {
  return ToolCall{.id = call.id,
                  .name = call.name,
                  .arguments = call.arguments,
                  .authorizationState = kit_agent_tool::ToolCallAuthorizationState::pendingAuthorization};
}

std::vector<ToolCall> toolCallsFor(const std::vector<MessageToolCall>& calls) {
  std::vector<ToolCall> converted;
  converted.reserve(calls.size());
  for (const auto& call : calls) converted.push_back(toolCallFor(call));
  return converted;
}

MessageToolResult recordedResult(const ToolCallResult& result) {
  MessageToolResult recorded{.content = result.content,
                             .duration = result.duration,
                             .isError = result.isError,
                             .awaitingUserResponse = result.awaitingUserResponse};
  // Image bytes are stored as base64 text together with their MIME type.
  for (const auto& image : result.images) {
    recorded.imageAttachments.push_back(
        MessageImageAttachment{platform::foundation::base64Encode(image.data), image.mimeType});
  }
  if (result.interactionState) {
    // An interaction that is no longer waiting but has no answer text is recorded as answered with
    // an empty string.
    recorded.interactionState =
        result.interactionState->isWaiting()
            ? MessageToolInteractionState::waiting()
            : MessageToolInteractionState::answered(result.interactionState->answer().value_or(""));
  }
  return recorded;
}

// Brings the three batch outcomes into one form. A blocked call becomes an error result with the
// reason as its text, so the next model round can read why it did not run. A call that needs the
// user gets the flag on which handleToolManagerEvent suspends the turn.
MessageToolResult recordedResult(const BatchToolResult& result) {
  switch (result.kind()) {
    case BatchToolResult::Kind::executed:
      return recordedResult(result.result());
    case BatchToolResult::Kind::blocked:
      return MessageToolResult{.content = result.reason(), .isError = true};
    case BatchToolResult::Kind::needsUserResponse:
      return MessageToolResult{.content = result.payload(), .awaitingUserResponse = true};
  }
  return MessageToolResult{};
}

// The tool call ID is what ties this message to its call: continueResume uses it to find the
// message to update and to tell which calls are already answered.
Message toolMessage(UUID conversationID, UUID turnID, const std::string& toolCallID, const MessageToolResult& result) {
  Message message{.id = UUID::random(),
                  .conversationID = conversationID,
                  .role = MessageRole::tool,
                  .content = result.content,
                  .createdAt = Date::now(),
                  .turnID = turnID,
                  .isError = result.isError};
  message.toolCallID = toolCallID;
  return message;
}

// A read of the conversation's messages, or the error it failed with.
struct HistoryRead {
  // Starts as an empty history and not as null, so messages() can be used even after a failed
  // read.
  provider_message::MessageManaging::SharedMessages shared = std::make_shared<const provider_message::MessageHistory>();
  std::exception_ptr error;
  const provider_message::MessageHistory& messages() const { return *shared; }
};

// Returns a failure as a value, which lets callers check that their turn is still current before
// they act on the error. The shared pointer is taken by value so that the coroutine keeps the
// manager alive during the await.
Task<HistoryRead> readHistory(std::shared_ptr<provider_message::MessageManaging> messages, UUID conversationID) {
  HistoryRead read;
  try {
    auto reading = messages->sharedMessagesSnapshot(conversationID);
    read.shared = co_await std::move(reading);
  } catch (...) {
    read.error = std::current_exception();
  }
  co_return read;
}

// Searches from the end, where the wanted message usually lies. The pointer refers into the given
// history, so that history must outlive it.
const Message* newestMessage(const provider_message::MessageHistory& messages, const UUID& id) {
  for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
    if (it->id == id) return &*it;
  }
  return nullptr;
}

}  // namespace

// Returns without waiting for the batch; the results come back through handleToolManagerEvent. The
// task holds the provider weakly until it runs and then keeps it alive until the batch is done.
void DefaultAgentLoopProvider::startToolBatch(UUID conversationID, UUID turnID, std::vector<MessageToolCall> calls) {
  platform::async::spawn(
      [weak = weak_from_this(), conversationID, turnID, calls = toolCallsFor(calls)]() -> Task<void> {
        auto self = weak.lock();
        // The turn may have ended between the spawn and this point, in which case no tool is run.
        if (!self || !self->isCurrent(conversationID, turnID)) co_return;
        // The level is read when the batch starts, so a change made after the model request still
        // applies.
        const auto policy = policyFor(self->services_.conversations()->automationLevel(conversationID));
        // The batch's completion comes from the tool manager the batch goes to.
        const auto toolManager = self->services_.toolManager();
        // Observing comes before executing: the other way round, a quick batch could complete
        // unheard and leave the turn waiting.
        self->observeToolManager(toolManager);
        (void)co_await toolManager->executeBatch(calls, policy, conversationID, turnID);
      });
}

// Records a finished batch and decides how the turn goes on. Events of other kinds, and batches of
// a cancelled, ended or replaced turn, are ignored.
Task<void> DefaultAgentLoopProvider::handleToolManagerEvent(ToolManagerEvent event) {
  const auto* batch = event.as<ToolManagerEvent::BatchCompleted>();
  if (!batch) co_return;
  const auto conversationID = batch->conversationID;
  if (cancelledConversations_.contains(conversationID)) co_return;
  const auto current = turnIDs_.find(conversationID);
  if (current == turnIDs_.end()) co_return;
  // A batch that names no turn is taken to belong to the current one.
  if (batch->turnID && *batch->turnID != current->second) co_return;
  const auto turnID = current->second;
  // The entry is erased once a batch is recorded, so a repeated completion stops here and does not
  // insert its results twice.
  const auto active = activeToolCalls_.find(conversationID);
  if (active == activeToolCalls_.end()) co_return;
  const auto assistantID = active->second.assistantID;

  const auto messages = services_.messages();
  const auto stored = co_await readHistory(messages, conversationID);
  // The read let other work run: a cancel, a newer turn or another completion of this batch.
  if (!isCurrent(conversationID, turnID)) co_return;
  // The turn ID alone is not enough, because the same turn may have moved on to a later batch
  // during the read. The assistant ID tells the two apart.
  if (const auto still = activeToolCalls_.find(conversationID);
      still == activeToolCalls_.end() || still->second.assistantID != assistantID) {
    co_return;
  }
  if (stored.error) {
    // Without the history the results cannot be recorded: the turn ends rather than staying
    // active with nothing left to run it.
    activeToolCalls_.erase(conversationID);
    (void)failTurn(conversationID, turnID, stored.error);
    co_return;
  }
  // Can be null when the message has been removed meanwhile. The tool messages are then still
  // inserted, and only the update of the call on the assistant message is skipped.
  const Message* assistant = newestMessage(stored.messages(), assistantID);

  // Every pair is recorded except a second (or later) call that waits for the user: the turn
  // suspends on the first such call, and the later ones are handed to the tool manager again after
  // the resume, so that the user gets their question too. Calls that ran are never run again.
  std::optional<AgentLoopSuspension> suspension;
  // Calls and results are matched by position, and the smaller size keeps the loop inside both
  // lists.
  const auto pairs = std::min(batch->toolCalls.size(), batch->results.size());
  // With the results "ran, waits, waits, ran", indexes 0, 1 and 3 are recorded and the turn
  // suspends on index 1. Index 2 gets no tool message, and by that gap continueResume later finds
  // it as still open.
  for (std::size_t index = 0; index < pairs; ++index) {
    const auto& call = batch->toolCalls[index];
    const auto result = recordedResult(batch->results[index]);
    if (suspension && result.awaitingUserResponse) continue;
    if (assistant) messages->updateToolCallResult(result, call.id, assistant->id, conversationID);
    messages->insertMessage(toolMessage(conversationID, turnID, call.id, result), conversationID);
    if (result.awaitingUserResponse && !suspension) {
      suspension = AgentLoopSuspension::userInput(conversationID, call.id, result.content);
    }
  }

  activeToolCalls_.erase(conversationID);
  if (!suspension) {
    states_.insert_or_assign(conversationID, AgentLoopState::running);
    scheduleModelRound(conversationID, turnID);
    co_return;
  }
  // Everything a resume checks is stored before finishTurn, which reads suspensions_ for its event
  // and resumes waiters that may answer right away.
  suspensions_.insert_or_assign(conversationID, *suspension);
  pendingSuspensions_.insert_or_assign(
      conversationID, std::map<std::string, AgentLoopSuspension>{{*suspension->toolCallID, *suspension}});
  suspendedTurnIDs_.insert_or_assign(conversationID, turnID);
  states_.insert_or_assign(conversationID, AgentLoopState::suspended);
  finishTurn(conversationID, turnID, AgentLoopOutcome::suspended(suspension->suspensionID));
}

// Checks that the request fits the suspended turn and finds the assistant message holding the
// waiting call; continueResume does the rest. An unfit request throws and leaves the suspension in
// place.
Task<AgentLoopOutcome> DefaultAgentLoopProvider::resume(AgentTurnResumeRequest request, UUID conversationID) {
  platform::async::assertMainActor("DefaultAgentLoopProvider.resume");
  std::optional<AgentLoopSuspension> suspension;
  if (const auto pending = pendingSuspensions_.find(conversationID); pending != pendingSuspensions_.end()) {
    for (const auto& [toolCallID, candidate] : pending->second) {
      if (candidate.suspensionID == request.suspensionID) {
        suspension = candidate;
        break;
      }
    }
  }
  if (!suspension) {
    if (const auto held = suspensions_.find(conversationID); held != suspensions_.end()) suspension = held->second;
  }
  // The ID is compared again because the fallback from suspensions_ was taken without looking at
  // it. A suspension without a tool call cannot be answered here.
  if (!suspension || suspension->suspensionID != request.suspensionID || !suspension->toolCallID) {
    throw AgentLoopError::invalidResumeRequest();
  }
  // Only the suspended turn itself can be resumed: after a newer turn started (or ended) there is
  // nothing left to continue, and the caller would otherwise wait for an outcome that never comes.
  const auto suspendedTurn = suspendedTurnIDs_.find(conversationID);
  // The mark in resumingConversations_ turns away a second answer sent while the first is still
  // being handled, which would otherwise run the call twice.
  if (suspendedTurn == suspendedTurnIDs_.end() || !isCurrent(conversationID, suspendedTurn->second) ||
      state(conversationID) != AgentLoopState::suspended || resumingConversations_.contains(conversationID)) {
    throw AgentLoopError::invalidResumeRequest();
  }
  const auto turnID = suspendedTurn->second;
  // Copied here because the suspension is moved into continueResume below.
  const auto toolCallID = *suspension->toolCallID;

  // Set before the first await, so no other resume can slip in between. From here on each way out
  // has to remove the mark, or later resumes of the conversation would be refused.
  resumingConversations_.insert(conversationID);
  const auto stored = co_await readHistory(services_.messages(), conversationID);
  std::optional<Message> assistant;
  // Goes from newest to oldest. The inner break leaves only the inner loop; the outer one stops
  // through its own condition once assistant is set.
  for (auto message = stored.messages().rbegin(); message != stored.messages().rend() && !assistant; ++message) {
    if (message->role != MessageRole::assistant || !message->toolCalls) continue;
    for (const auto& call : *message->toolCalls) {
      if (call.id == toolCallID) {
        assistant = *message;
        break;
      }
    }
  }
  if (stored.error || !assistant || !isCurrent(conversationID, turnID)) {
    resumingConversations_.erase(conversationID);
    // A failed read is reported as itself and not as an invalid request. The suspension is still
    // stored, so the same answer can be sent again.
    if (stored.error) std::rethrow_exception(stored.error);
    throw AgentLoopError::invalidResumeRequest();
  }

  auto outcome = co_await continueResume(std::move(request), conversationID, std::move(*suspension), turnID,
                                         std::move(*assistant));
  co_return outcome;
}

// Hands the answer to the tool manager, writes the result into the history, and then runs the
// calls still open or asks the model again. It returns the turn's next outcome.
Task<AgentLoopOutcome> DefaultAgentLoopProvider::continueResume(AgentTurnResumeRequest request, UUID conversationID,
                                                                AgentLoopSuspension suspension, UUID turnID,
                                                                Message assistant) {
  const auto toolCallID = *suspension.toolCallID;
  // Points into the by-value assistant parameter, which lives in the coroutine frame, so it stays
  // valid across the await. It is found for certain, because resume chose the message for
  // containing this call ID.
  const MessageToolCall* heldCall = nullptr;
  for (const auto& call : *assistant.toolCalls) {
    if (call.id == toolCallID) {
      heldCall = &call;
      break;
    }
  }

  ToolCallResult answered;
  try {
    answered = co_await services_.toolManager()->resolveApproval(request.answer, toolCallFor(*heldCall), conversationID,
                                                                 turnID);
  } catch (...) {
    // Only the mark is removed when the answer fails: the suspension stays, and the user can
    // answer again.
    resumingConversations_.erase(conversationID);
    throw;
  }
  const auto messages = services_.messages();
  const auto result = recordedResult(answered);
  messages->updateToolCallResult(result, toolCallID, assistant.id, conversationID);

  // The tool message that the suspension appended now carries the final result (its error flag
  // stays as it was), also when the turn was cancelled meanwhile: the call has run.
  const auto afterAnswer = co_await readHistory(messages, conversationID);
  for (auto message = afterAnswer.messages().rbegin(); message != afterAnswer.messages().rend(); ++message) {
    if (message->role == MessageRole::tool && message->toolCallID == toolCallID) {
      messages->updateMessage(message->id, conversationID, result.content);
      break;
    }
  }
  // Removed before the turn check, so a resume that ends as cancelled does not block later ones.
  resumingConversations_.erase(conversationID);
  // A cancel or a newer turn during the answer or the read ends this resume without touching the
  // loop's state (the cancel has already reported the end of the turn).
  if (!isCurrent(conversationID, turnID)) co_return AgentLoopOutcome::cancelled();

  // The answer has been given and the call has run: the suspension is used up either way.
  suspensions_.erase(conversationID);
  if (const auto pending = pendingSuspensions_.find(conversationID); pending != pendingSuspensions_.end()) {
    // Removes just the answered suspension and then drops an empty inner map, so an entry in
    // pendingSuspensions_ means that something is still waiting.
    std::erase_if(pending->second,
                  [&](const auto& entry) { return entry.second.suspensionID == suspension.suspensionID; });
    if (pending->second.empty()) pendingSuspensions_.erase(pending);
  }
  suspendedTurnIDs_.erase(conversationID);
  // Without the history the turn cannot tell what is left to run: it ends instead of staying
  // suspended (a second answer would run the call again) or blocking later resumes.
  if (afterAnswer.error) co_return failTurn(conversationID, turnID, afterAnswer.error);
  states_.insert_or_assign(conversationID, AgentLoopState::running);

  if (auto hooks = lifecycleHooks_) {
    provider_lifecycle_hooks::TurnLifecycleContext started{conversationID, turnID, std::nullopt};
    co_await hooks->runTurnStarted(std::move(started));
    // The hook is awaited, so the turn may have ended meanwhile; without this check a cancelled
    // turn would be announced as resumed.
    if (!isCurrent(conversationID, turnID)) co_return AgentLoopOutcome::cancelled();
  }
  emit(AgentLoopEvent{AgentLoopEvent::Resumed{conversationID, turnID}});
  activeToolCalls_.erase(conversationID);

  // Read afresh, since the hook's await gave other work the chance to change the conversation.
  const auto latest = co_await readHistory(messages, conversationID);
  if (!isCurrent(conversationID, turnID)) co_return AgentLoopOutcome::cancelled();
  if (latest.error) co_return failTurn(conversationID, turnID, latest.error);
  // A call counts as answered when a tool message carries its ID, whether it succeeded, failed or
  // was blocked.
  std::set<std::string> answeredCallIDs;
  for (const auto& message : latest.messages()) {
    if (message.role == MessageRole::tool && message.toolCallID) answeredCallIDs.insert(*message.toolCallID);
  }
  std::vector<MessageToolCall> remaining;
  // With calls a, b and c, where a ran, b suspended the turn and c also waits for the user, a and
  // b have tool messages by now, so only c is left and goes into a new batch.
  for (const auto& call : *assistant.toolCalls) {
    if (!answeredCallIDs.contains(call.id)) remaining.push_back(call);
  }

  if (remaining.empty()) {
    scheduleModelRound(conversationID, turnID);
  } else {
    // Must be in place before the batch starts, because a completion without an active entry is
    // ignored. The list is copied here and moved on the next line.
    activeToolCalls_.insert_or_assign(conversationID, ActiveToolCalls{assistant.id, remaining});
    startToolBatch(conversationID, turnID, std::move(remaining));
  }
  // The outcome may be another suspension, for instance when a remaining call asks its own
  // question, since finishTurn resumes waiters for that too.
  co_return co_await waitForCompletion(conversationID);
}

}  // namespace kivo::provider_agent_loop
