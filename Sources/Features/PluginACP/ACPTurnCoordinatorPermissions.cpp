// The coordinator's answers to suspended turns: tool approvals and the agent's questions become
// "session/request_permission" requests, free-text questions become reply text and a graceful stop.
#include <exception>
#include <unordered_set>
#include <utility>

#include "KitAgentTool/ToolInteractionPayload.hpp"
#include "Platform/Json/Json.hpp"
#include "PluginACP/ACPLocalization.hpp"
#include "PluginACP/ACPTurnCoordinator.hpp"

namespace kivo::plugin_acp {

using platform::json::Json;
using provider_acp::ACPPermissionOption;
using provider_acp::ACPPermissionOptionKind;
using provider_acp::ACPRequestPermissionOutcome;
using provider_acp::ACPRequestPermissionParams;
using provider_acp::ContentBlock;
using provider_acp::SessionUpdate;
using provider_acp::ToolCallStatus;
using provider_acp::ToolCallUpdate;
using provider_agent_loop::AgentLoopSuspension;

namespace {

// Accepts a null object, so callers can pass an unparsed payload straight in. Null means missing
// or not a string; an empty string is still returned. The pointer refers into the object and must
// not outlive it.
const std::string* stringMember(const Json* object, const char* key) {
  if (object == nullptr || !object->is_object()) return nullptr;
  const auto found = object->find(key);
  if (found == object->end() || !found->is_string()) return nullptr;
  return &found->get_ref<const std::string&>();
}

// The second part maps the option ID the client sends back to the answer the agent loop is resumed
// with. The IDs stay fixed while the labels are localized, and runPermissionRequest relies on the
// "allow" prefix.
ACPTurnCoordinator::PermissionOptions approvalOptions() {
  return {{ACPPermissionOption{"allow_once", ACPLocalization::string("Allow"), ACPPermissionOptionKind::allowOnce},
           ACPPermissionOption{"reject_once", ACPLocalization::string("Reject"), ACPPermissionOptionKind::rejectOnce}},
          {{"allow_once", "approved"}, {"reject_once", "denied"}}};
}

// Yields the same answers as approvalOptions under other IDs. "yes" lacks the "allow" prefix, so
// agreeing here does not show a tool call as running.
ACPTurnCoordinator::PermissionOptions yesNoOptions() {
  return {{ACPPermissionOption{"yes", ACPLocalization::string("Yes"), ACPPermissionOptionKind::allowOnce},
           ACPPermissionOption{"no", ACPLocalization::string("No"), ACPPermissionOptionKind::rejectOnce}},
          {{"yes", "approved"}, {"no", "denied"}}};
}

}  // namespace

// Reading the mark clears it: after one gracefulStop the first call returns true and the next one
// false.
bool ACPTurnCoordinator::consumeGracefulStop(const UUID& conversationID) {
  return gracefulStopConversations_.erase(conversationID) > 0;
}

std::optional<std::string> ACPTurnCoordinator::askUserOptionLabel(const Json& option) {
  if (option.is_string()) {
    const auto& text = option.get_ref<const std::string&>();
    if (text.empty()) return std::nullopt;
    return text;
  }
  if (option.is_object()) {
    // The first key that holds a string decides. {"label": 3, "value": "x"} gives "x", since the
    // number is passed over, while an empty label gives no label at all.
    for (const char* key : {"label", "description", "value", "text"}) {
      if (const std::string* text = stringMember(&option, key)) {
        if (text->empty()) return std::nullopt;
        return *text;
      }
    }
  }
  return std::nullopt;
}

// Keeps the order and drops duplicates and unusable entries: ["A", {"label": "B"}, "A", 5] gives
// A, B. handleSuspension uses the labels as option IDs, so they have to be unique.
std::vector<std::string> ACPTurnCoordinator::askUserOptionLabels(const Json* options) {
  std::vector<std::string> labels;
  if (options == nullptr || !options->is_array()) return labels;
  std::unordered_set<std::string> seen;
  for (const Json& option : *options) {
    auto label = askUserOptionLabel(option);
    if (label && seen.insert(*label).second) labels.push_back(std::move(*label));
  }
  return labels;
}

// Picks how a suspended turn is put to the user: approval request, choice, yes/no question, or
// plain text with a graceful stop. A suspension without a session or an active turn is ignored.
void ACPTurnCoordinator::handleSuspension(const AgentLoopSuspension& suspension) {
  const auto sessionID = sessions_->sessionID(suspension.conversationID);
  if (!sessionID) return;
  if (!activeTurns_.contains(*sessionID)) return;

  std::optional<Json> object = platform::json::tryParse(suspension.payload);
  // A payload that parses to something other than an object is treated like one that does not
  // parse. The payload pointer below refers into this local and is valid only until the function
  // returns.
  if (object && !object->is_object()) object.reset();
  const Json* payload = object ? &*object : nullptr;

  if (kit_agent_tool::ToolInteractionPayload::isPermissionRequest(suspension.payload)) {
    requestApproval(suspension, payload, *sessionID);
    return;
  }

  const std::string* mode = stringMember(payload, "mode");
  // Without a mode the payload is not a structured question, so it is shown as it stands and the
  // turn stops.
  if (mode == nullptr) {
    sendUpdate(*sessionID, SessionUpdate::agentMessageChunk(ContentBlock::text(suspension.payload)));
    gracefulStop(suspension.conversationID);
    return;
  }
  const std::string* questionText = stringMember(payload, "question");
  const std::string question = questionText ? *questionText : suspension.payload;
  // A question not tied to a tool call still needs an ID in the request, so one is made from the
  // suspension's ID.
  const std::string toolCallId = suspension.toolCallID.value_or("ask-" + suspension.suspensionID);

  PermissionOptions options;
  if (*mode == "choice") {
    // payload cannot be null here, because mode was read from it.
    const auto found = payload->find("options");
    const auto labels = askUserOptionLabels(found == payload->end() ? nullptr : &*found);
    // Without a usable label the client would have nothing to pick, so the question is asked as
    // free text instead.
    if (labels.empty()) {
      inputRequired(*sessionID, suspension.conversationID, question);
      return;
    }
    for (const auto& label : labels) {
      // The label serves as ID, as display name and as answer: picking "Blue" resumes the turn
      // with "Blue".
      options.options.push_back(ACPPermissionOption{label, label, ACPPermissionOptionKind::allowOnce});
      options.answersByOptionID[label] = label;
    }
  } else if (*mode == "free_text") {
    inputRequired(*sessionID, suspension.conversationID, question);
    return;
  } else {
    // Any mode other than "choice" and "free_text" is asked as yes or no.
    options = yesNoOptions();
  }
  startPermissionRequest(*sessionID, suspension,
                         ToolCallUpdate{.toolCallId = toolCallId, .title = question, .status = ToolCallStatus::pending},
                         std::move(options));
}

// Builds the request from the announced call's record if there is one, so the client sees the same
// title, kind and input again. Otherwise the payload's question or a general one becomes the
// title.
void ACPTurnCoordinator::requestApproval(const AgentLoopSuspension& suspension, const Json* payload,
                                         const SessionID& sessionID) {
  const std::string toolCallId = suspension.toolCallID.value_or("");
  ToolCallUpdate toolCall{.toolCallId = toolCallId, .status = ToolCallStatus::pending};
  if (const auto metadata = toolCallMetadata_.find(ToolCallKey{sessionID, toolCallId});
      metadata != toolCallMetadata_.end()) {
    toolCall.title = metadata->second.title;
    toolCall.kind = metadata->second.kind;
    toolCall.rawInput = metadata->second.rawInput;
    // The title says why the call is asked for where the tool knows (a sensitive file, a link and
    // where it leads).
    const auto record = sessions_->record(sessionID);
    if (tools_ && record && toolCall.rawInput) {
      // The call is rebuilt from the record, with the arguments serialized again from the parsed
      // input. If they did not parse when the call was announced, no reason is looked up.
      const provider_message::MessageToolCall call{
          .id = toolCallId, .name = metadata->second.name, .arguments = toolCall.rawInput->dump()};
      // The title was filled from the record above, so it can be extended: "Edit config" with the
      // reason "sensitive file" reads "Edit config — sensitive file".
      if (const auto reason = tools_->approvalReason(call, record->cwd)) *toolCall.title += " — " + *reason;
    }
  } else {
    const std::string* question = stringMember(payload, "question");
    toolCall.title = question ? *question : ACPLocalization::string("Allow this operation?");
  }
  startPermissionRequest(sessionID, suspension, std::move(toolCall), approvalOptions());
}

// The question goes out as reply text before the turn is stopped; the user's answer is not awaited
// here.
void ACPTurnCoordinator::inputRequired(const SessionID& sessionID, const UUID& conversationID,
                                       const std::string& question) {
  sendUpdate(sessionID, SessionUpdate::agentMessageChunk(ContentBlock::text(ACPLocalization::inputRequired(question))));
  gracefulStop(conversationID);
}

void ACPTurnCoordinator::gracefulStop(const UUID& conversationID) {
  // The mark is set before the cancel, so code reacting to the cancellation can already find it
  // through consumeGracefulStop.
  gracefulStopConversations_.insert(conversationID);
  agentLoop_->cancel(conversationID);
}

void ACPTurnCoordinator::startPermissionRequest(const SessionID& sessionID, const AgentLoopSuspension& suspension,
                                                ToolCallUpdate toolCall, PermissionOptions options) {
  // One question at a time per session: a second one while the first is still open ends the turn.
  // The same question reported again (a tool that awaited the user both as its call's result and
  // as its job's) is the one already asked.
  if (const auto open = permissionTasks_.find(sessionID); open != permissionTasks_.end()) {
    if (open->second.suspensionID == suspension.suspensionID) return;
    agentLoop_->cancel(suspension.conversationID);
    return;
  }
  ACPRequestPermissionParams params{sessionID, std::move(toolCall), std::move(options.options)};
  // The token tells this request from a later one of the same session, which removePermissionTask
  // depends on.
  const std::uint64_t token = nextPermissionToken_++;
  // The task gets only a weak reference, so an unanswered request does not keep the coordinator
  // alive.
  auto task = platform::async::spawn(runPermissionRequest(weak_from_this(), sessionID, suspension, std::move(params),
                                                          std::move(options.answersByOptionID), token));
  permissionTasks_[sessionID] = PermissionTask{token, std::move(task), suspension.suspensionID};
}

// Removes the entry only if it still belongs to the caller: a request with token 4 that finishes
// when the session already holds token 5 leaves that entry in place.
void ACPTurnCoordinator::removePermissionTask(const SessionID& sessionID, std::uint64_t token) {
  const auto found = permissionTasks_.find(sessionID);
  if (found != permissionTasks_.end() && found->second.token == token) permissionTasks_.erase(found);
}

// Waits for the client's choice and resumes the turn with the mapped answer. A rejection is an
// answer too and resumes with "denied"; only a failed request or an outcome without a known option
// cancels the turn. The parameters are taken by value because the coroutine outlives the call that
// started it.
platform::async::Task<void> ACPTurnCoordinator::runPermissionRequest(
    std::weak_ptr<ACPTurnCoordinator> weak, SessionID sessionID, AgentLoopSuspension suspension,
    ACPRequestPermissionParams params, std::map<std::string, std::string> answersByOptionID, std::uint64_t token) {
  std::shared_ptr<ACPClientRequester> requester;
  std::shared_ptr<ACPTurnRunning> agentLoop;
  {
    // The strong reference ends with this block, before the wait. The requester and the agent loop
    // are held on their own, so both stay usable after it.
    auto self = weak.lock();
    if (!self) co_return;
    requester = self->requester_;
    agentLoop = self->agentLoop_;
  }
  // Copied now because params is moved into the request below.
  const std::string toolCallId = params.toolCall.toolCallId;

  std::optional<ACPRequestPermissionOutcome> outcome;
  try {
    outcome = (co_await requester->requestPermission(std::move(params))).outcome;
  } catch (...) {
    // A failed request is treated like one without an outcome and leads to the cancel below.
    outcome.reset();
  }

  auto self = weak.lock();
  if (!self) co_return;
  // The client has answered: from here on a further suspension of the same turn is a new
  // question, asked on its own, not a second one while this one is open.
  self->removePermissionTask(sessionID, token);

  const auto optionID = outcome ? outcome->optionId() : std::nullopt;
  const auto answer = optionID ? answersByOptionID.find(*optionID) : answersByOptionID.end();
  if (answer == answersByOptionID.end()) {
    agentLoop->cancel(suspension.conversationID);
    co_return;
  }
  // The ID has a value here, since an answer was found for it. "allow_once" passes this test and
  // "reject_once" does not, so a denied call is not shown as running.
  if (optionID->starts_with("allow")) self->showToolCallRunning(sessionID, toolCallId);
  // Lets go of the coordinator before the next wait, so a long resume does not keep it alive. The
  // answer lives in the coroutine's own map and stays valid.
  self.reset();
  try {
    (void)co_await agentLoop->resume(suspension.conversationID, suspension.suspensionID, answer->second);
  } catch (...) {
    // A resume that no longer matches the turn changes nothing.
  }
}

}  // namespace kivo::plugin_acp
