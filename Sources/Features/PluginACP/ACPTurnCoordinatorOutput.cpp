// The coordinator's output side: everything the client learns about a turn as "session/update"
// notifications (tool-call announcements, their end states and the reply text).
#include <algorithm>
#include <array>
#include <exception>
#include <string_view>
#include <unordered_set>

#include "KivoLocalizationKit/KivoLocalization.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Unicode/CaseMapping.hpp"
#include "PluginACP/ACPErrorOutput.hpp"
#include "PluginACP/ACPLocalization.hpp"
#include "PluginACP/ACPSessionUpdateParams.hpp"
#include "PluginACP/ACPTurnCoordinator.hpp"
#include "ProviderACP/ACPMethod.hpp"
#include "ProviderACP/JSONValueCoding.hpp"
#include "ProviderMessage/Message.hpp"

namespace kivo::plugin_acp {

using provider_acp::ACPMessage;
using provider_acp::ContentBlock;
using provider_acp::JSONValue;
using provider_acp::SessionUpdate;
using provider_acp::ToolCallContent;
using provider_acp::ToolCallStatus;
using provider_acp::ToolCallUpdate;
using provider_acp::ToolKind;
using provider_message::Message;
using provider_message::MessageRole;

// Single exit for structured updates. The update is encoded before the sender is looked at, and an
// encoding failure is logged and ends here, so callers see no exception from the encoding and one
// bad update does not stop the ones after it. Without onSend_ the update is dropped silently.
void ACPTurnCoordinator::sendUpdate(const SessionID& sessionID, const SessionUpdate& update) {
  std::optional<JSONValue> params;
  try {
    params = JSONValue::encoding(ACPSessionUpdateParams{sessionID, update});
  } catch (...) {
    writeErrorLine("ACP update encode failed: " + describeError(std::current_exception()));
    return;
  }
  if (onSend_)
    onSend_(ACPMessage::notification(std::string(provider_acp::ACPMethod::sessionUpdate), std::move(params)));
}

// Reply text takes a shorter path than sendUpdate: textChunkParams builds the params directly,
// with no ACPSessionUpdateParams in between, and only when there is a sender to take them.
void ACPTurnCoordinator::sendTextChunk(const SessionID& sessionID, SessionUpdate::Kind kind, const std::string& text) {
  if (onSend_) {
    onSend_(ACPMessage::notification(std::string(provider_acp::ACPMethod::sessionUpdate),
                                     textChunkParams(sessionID, kind, text)));
  }
}

// Guesses the kind from substrings of the tool name. Rows are tried from top to bottom and the
// first hit wins, so their order is part of the result: "edit_and_run" gives edit, because the row
// with "edit" stands before the one with "run". A name without a hit gives other.
ToolKind ACPTurnCoordinator::toolKind(const std::string& toolName) {
  struct Row {
    std::array<std::string_view, 5> needles;
    ToolKind kind;
  };
  static constexpr std::array<Row, 8> rows{{
      {{"read", "open", "view"}, ToolKind::read},
      {{"write", "edit", "replace"}, ToolKind::edit},
      {{"delete", "remove", "trash"}, ToolKind::delete_},
      {{"move", "rename", "copy"}, ToolKind::move},
      {{"search", "find", "query"}, ToolKind::search},
      {{"bash", "terminal", "shell", "run", "execute"}, ToolKind::execute},
      {{"fetch", "http", "web"}, ToolKind::fetch},
      {{"think", "plan"}, ToolKind::think},
  }};
  // The needles are lower case, so the name is lowered first: "ReadFile" becomes "readfile" and
  // matches "read".
  const std::string lowered = platform::unicode::lowercasedASCII(toolName);
  for (const Row& row : rows) {
    for (std::string_view needle : row.needles) {
      // Rows with fewer than five needles are padded with empty views. find("") succeeds at
      // position 0 in any string, so without the empty check the first row would claim every name
      // that holds none of its real needles.
      if (!needle.empty() && lowered.find(needle) != std::string::npos) return row.kind;
    }
  }
  return ToolKind::other;
}

// Arguments that are not valid JSON give no raw input instead of an error, so the call can still
// be announced without it.
std::optional<JSONValue> ACPTurnCoordinator::rawInput(const std::string& arguments) {
  try {
    return JSONValue::parse(arguments);
  } catch (...) {
    return std::nullopt;
  }
}

// Announces each call once per session as pending and records it in toolCallMetadata_. That record
// is what later decides whether a call may be shown running, reported as ended or cancelled, and
// it supplies the title and input of an approval request.
void ACPTurnCoordinator::announceToolCalls(const UUID& conversationID,
                                           const std::vector<provider_message::MessageToolCall>& toolCalls) {
  const auto sessionID = activeSessionID(conversationID);
  if (!sessionID) return;
  for (const auto& call : toolCalls) {
    ToolCallKey key{*sessionID, call.id};
    // The same calls may be passed in again; a key already recorded is skipped, so the client gets
    // no second announcement and the stored flags are not reset.
    if (toolCallMetadata_.contains(key)) continue;
    // The title comes from the call's own description if it has one, then from the tools'
    // description, and last from the plain name.
    ToolCallMetadata metadata{.name = call.name,
                              .kind = toolKind(call.name),
                              .title = call.displayDescription ? *call.displayDescription
                                       : tools_                ? tools_->displayDescription(call).value_or(call.name)
                                                               : call.name,
                              .rawInput = rawInput(call.arguments)};
    // The update copies its fields from metadata, so it has to be built before metadata is moved
    // into the map below.
    ToolCallUpdate update{.toolCallId = call.id,
                          .title = metadata.title,
                          .kind = metadata.kind,
                          .status = ToolCallStatus::pending,
                          .rawInput = metadata.rawInput};
    // The record is stored before the announcement goes out, so the call is already known by the
    // time the sender runs.
    toolCallMetadata_.emplace(std::move(key), std::move(metadata));
    sendUpdate(*sessionID, SessionUpdate::toolCall(std::move(update)));
  }
}

namespace {

// The assistant messages the end of a prompt reports on, newest first (see PromptOutputScope).
std::vector<const Message*> promptAnswers(const provider_message::MessageHistory& history,
                                          const ACPTurnCoordinator::PromptOutputScope& scope) {
  // With a turn ID the whole history is scanned for that turn's assistant messages. Without one,
  // the scan stops at the prompt's user message: for U1, A1, U2, A2, A3 and a prompt U2 the result
  // is A3, A2. The pointers refer into history and hold only while it lives unchanged.
  std::vector<const Message*> answers;
  for (auto message = history.rbegin(); message != history.rend(); ++message) {
    if (!scope.turnID && message->id == scope.userMessageID) return answers;
    if (message->role == MessageRole::assistant && (!scope.turnID || message->turnID == scope.turnID)) {
      answers.push_back(&*message);
    }
  }
  if (!scope.turnID) return {};  // the prompt's own message is not stored: nothing is known to be the prompt's
  return answers;
}

// The text a stored result is reported with. A question of ask_user still waiting for the user
// is stored as the record the agent loop resumes from; the editor is shown the question instead.
std::string reportedResultText(const provider_message::MessageToolResult& result) {
  // A finished result is reported as it is. The checks below apply only to a waiting one, and any
  // record that does not have the expected shape also falls back to the raw content.
  if (!result.awaitingUserResponse) return result.content;
  const auto payload = platform::json::tryParse(result.content);
  if (!payload || !payload->is_object()) return result.content;
  const auto marker = payload->find("toolCallId");
  const auto question = payload->find("question");
  // The end checks come first because the iterators may be dereferenced only after them. An empty
  // question counts as no question.
  if (marker == payload->end() || *marker != "ask_user" || question == payload->end() || !question->is_string() ||
      question->get_ref<const std::string&>().empty()) {
    return result.content;
  }
  return ACPLocalization::inputRequired(question->get<std::string>());
}

// The final status of a call with its stored result, and the result text.
ToolCallUpdate endedUpdate(const std::string& toolCallID, const provider_message::MessageToolResult& result) {
  // Title, kind and raw input stay unset, which suits an update to an announced call;
  // reportToolResults fills them in when it has to announce the call whole.
  return ToolCallUpdate{.toolCallId = toolCallID,
                        .status = result.isError ? ToolCallStatus::failed : ToolCallStatus::completed,
                        .content = std::vector<ToolCallContent>{
                            ToolCallContent::content(ContentBlock::text(reportedResultText(result)))}};
}

}  // namespace

// Takes a copy of what the session has announced and ended so far. cancelPendingToolCalls erases
// these records, while reportToolResults reads only the scope, so a scope taken beforehand still
// tells which calls the client knows.
ACPTurnCoordinator::PromptOutputScope ACPTurnCoordinator::outputScope(const ActiveTurn& turn) const {
  PromptOutputScope scope{.turnID = turn.turnID, .userMessageID = turn.userMessageID};
  for (const auto& [key, metadata] : toolCallMetadata_) {
    if (!(key.sessionID == turn.sessionID)) continue;
    scope.announcedToolCallIDs.insert(key.toolCallID);
    if (metadata.ended) scope.endedToolCallIDs.insert(key.toolCallID);
  }
  return scope;
}

// Shows a recorded call as running at most once and never after its end. A call without a record
// has no flags to check, so its update is sent each time.
void ACPTurnCoordinator::showToolCallRunning(const SessionID& sessionID, const std::string& toolCallID) {
  if (const auto found = toolCallMetadata_.find(ToolCallKey{sessionID, toolCallID}); found != toolCallMetadata_.end()) {
    if (found->second.shownRunning || found->second.ended) return;
    found->second.shownRunning = true;
  }
  sendUpdate(sessionID, SessionUpdate::toolCallUpdate(
                            ToolCallUpdate{.toolCallId = toolCallID, .status = ToolCallStatus::inProgress}));
}

// Reports a result during the turn, as soon as it is stored. Calls that were not announced are
// left alone here; reportToolResults can still announce them at the end.
void ACPTurnCoordinator::reportStoredToolResult(const UUID& conversationID, const std::string& toolCallID,
                                                const provider_message::MessageToolResult& result) {
  // A result that waits for the user is not an end: marking it ended would suppress the real
  // result later.
  if (result.awaitingUserResponse) return;
  const ActiveTurn* turn = activeTurnForConversation(conversationID);
  if (!turn || turn->finalized) return;
  const auto metadata = toolCallMetadata_.find(ToolCallKey{turn->sessionID, toolCallID});
  if (metadata == toolCallMetadata_.end() || metadata->second.ended) return;
  // The flag keeps this call out of later reports: showToolCallRunning and cancelPendingToolCalls
  // test it, and outputScope copies it into endedToolCallIDs.
  metadata->second.ended = true;
  sendUpdate(turn->sessionID, SessionUpdate::toolCallUpdate(endedUpdate(toolCallID, result)));
}

// Closes the session's calls that have neither ended nor a stored result, then forgets all its
// records, so a later turn starts with none.
void ACPTurnCoordinator::cancelPendingToolCalls(const SessionID& sessionID, const UUID& conversationID,
                                                const provider_message::MessageHistory& history) {
  // Without a call announced in the session there is nothing to cancel, and no history to read.
  if (std::none_of(toolCallMetadata_.begin(), toolCallMetadata_.end(),
                   [&](const auto& entry) { return entry.first.sessionID == sessionID; }))
    return;
  // An unknown session matches no stored message: every announced call of it is pending.
  const auto sessionConversation = sessions_->conversationID(sessionID);
  // Stays null when the history passed in belongs to the session's conversation. Otherwise it
  // holds the loaded history and keeps it alive through the loop below.
  std::shared_ptr<const provider_message::MessageHistory> own;
  if (sessionConversation != conversationID) own = messages_->messages(sessionConversation.value_or(UUID::random()));
  std::unordered_set<std::string> answered;
  for (const Message& message : own ? *own : history) {
    if (!message.toolCalls) continue;
    for (const auto& call : *message.toolCalls) {
      // Any stored result counts as an answer, including an error. Such a call is not cancelled
      // even if its end was not reported yet; that report is left to reportToolResults.
      if (call.result) answered.insert(call.id);
    }
  }
  for (auto entry = toolCallMetadata_.begin(); entry != toolCallMetadata_.end();) {
    if (!(entry->first.sessionID == sessionID)) {
      ++entry;
      continue;
    }
    // The protocol has no "cancelled" status for a tool call: a call that ends without a result
    // is reported failed, with a text saying it was cancelled.
    if (!entry->second.ended && !answered.contains(entry->first.toolCallID)) {
      // The ID is read from the entry, so the update must go out before the erase.
      sendUpdate(sessionID, SessionUpdate::toolCallUpdate(ToolCallUpdate::cancelled(entry->first.toolCallID)));
    }
    // erase returns the next entry, which is why the loop header does not advance; entries of
    // other sessions are stepped over by hand above.
    entry = toolCallMetadata_.erase(entry);
  }
}

// Reports the results the client has not seen yet. With a turn ID, a and b announced, a ended, and
// results for a, b and c: a is skipped, b gets an update, c is announced whole.
void ACPTurnCoordinator::reportToolResults(const provider_message::MessageHistory& history, const SessionID& sessionID,
                                           const PromptOutputScope& scope) {
  for (const Message* message : promptAnswers(history, scope)) {
    if (!message->toolCalls) continue;
    for (const auto& call : *message->toolCalls) {
      if (!call.result || scope.endedToolCallIDs.contains(call.id)) continue;
      const bool announced = scope.announcedToolCallIDs.contains(call.id);
      // Without a turn ID the messages are matched only by their position after the prompt, so
      // just the calls known to be announced are reported.
      if (!scope.turnID && !announced) continue;
      ToolCallUpdate update = endedUpdate(call.id, *call.result);
      if (announced) {
        sendUpdate(sessionID, SessionUpdate::toolCallUpdate(std::move(update)));
        continue;
      }
      // A call the editor was never told of (one the engine ran while the answer still streamed)
      // is announced whole, already finished: an update may only name a call the editor knows.
      update.title = call.displayDescription.value_or(call.name);
      update.kind = toolKind(call.name);
      update.rawInput = rawInput(call.arguments);
      sendUpdate(sessionID, SessionUpdate::toolCall(std::move(update)));
    }
  }
}

// Keeps one note per wait, shaped as a tool call. Awaiting "a" and "b" opens it as "Waiting for a,
// b", then "b" alone retitles it. An end with nothing awaited completes it; an end with "b" still
// awaited marks it failed and names "b".
void ACPTurnCoordinator::handleArrivingTools(const UUID& conversationID, const std::vector<std::string>& awaited,
                                             bool ended) {
  ActiveTurn* turn = activeTurnForConversation(conversationID);
  if (!turn || turn->finalized) return;
  std::string names;
  for (const auto& name : awaited) names += (names.empty() ? "" : ", ") + name;
  // Captures names by reference, so the list has to be complete before the first call.
  const auto text = [&names](std::string_view format) {
    return localization_kit::KivoLocalization::fillingPlaceholders(ACPLocalization::string(format), {names});
  };
  if (!turn->arrivalNoteID) {
    // With no note open, an end or an empty list has nothing to close or show, so a turn whose
    // tools were all ready stays silent.
    if (ended || awaited.empty()) return;
    turn->arrivalNoteID = "arriving-tools-" + std::to_string(turn->generation);
    sendUpdate(turn->sessionID, SessionUpdate::toolCall(ToolCallUpdate{.toolCallId = *turn->arrivalNoteID,
                                                                       .title = text("Waiting for %@"),
                                                                       .kind = ToolKind::other,
                                                                       .status = ToolCallStatus::inProgress}));
    return;
  }
  if (!ended) {
    // Nothing left to wait for: the end follows.
    if (awaited.empty()) return;
    sendUpdate(turn->sessionID, SessionUpdate::toolCallUpdate(ToolCallUpdate{.toolCallId = *turn->arrivalNoteID,
                                                                             .title = text("Waiting for %@")}));
    return;
  }
  // Copies the note's ID, which must happen before arrivalNoteID is reset below. After the reset a
  // repeated end finds no note and sends nothing.
  ToolCallUpdate end{.toolCallId = *turn->arrivalNoteID,
                     .status = awaited.empty() ? ToolCallStatus::completed : ToolCallStatus::failed};
  if (!awaited.empty()) {
    end.content = std::vector<ToolCallContent>{
        ToolCallContent::content(ContentBlock::text(text("Went on without %@ (not ready in time)")))};
  }
  turn->arrivalNoteID.reset();
  sendUpdate(turn->sessionID, SessionUpdate::toolCallUpdate(std::move(end)));
}

void ACPTurnCoordinator::sendFinalTextIfNotStreamed(const provider_message::MessageHistory& history,
                                                    const UUID& conversationID, const SessionID& sessionID,
                                                    const PromptOutputScope& scope) {
  // Text that already reached the client as a stream must not be sent again. Without a streaming
  // object nothing was streamed, so the stored text is sent.
  if (streaming_ && streaming_->deliveredText(conversationID)) return;
  for (const Message* message : promptAnswers(history, scope)) {
    // An answer may hold only tool calls and no text. The search then goes on to the next older
    // answer, and only the newest text found is sent.
    if (message->content.empty()) continue;
    sendUpdate(sessionID, SessionUpdate::agentMessageChunk(ContentBlock::text(message->content)));
    return;
  }
}

}  // namespace kivo::plugin_acp
