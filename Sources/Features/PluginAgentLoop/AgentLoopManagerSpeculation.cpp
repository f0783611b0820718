// Read-only, automatically approved tool calls started while the model still streams, and their
// results taken over by the final answer.
#include <algorithm>
#include <utility>

#include "KitAgentTool/SuperAgentTool.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Unicode/Whitespace.hpp"
#include "PluginAgentLoop/AgentLoopManager.hpp"
#include "ProviderMessage/MessageManaging.hpp"
#include "ProviderToolManager/ToolJob.hpp"
#include "ProviderToolManager/ToolManagerProviding.hpp"

namespace kivo::plugin_agent_loop {

using platform::async::Task;

using kit_agent_tool::ToolCall;
using kit_agent_tool::ToolCallAuthorizationState;
using provider_agent_loop::AgentLoopOutcome;

namespace {

// The false argument makes a failed parse return a discarded value instead of throwing. {"a":1}
// passes, while [1] and the cut-off {"a": do not.
bool isJSONObject(const std::string& text) {
  const auto parsed = platform::json::Json::parse(text, nullptr, false);
  return !parsed.is_discarded() && parsed.is_object();
}

}  // namespace

// Submits one streamed call as a job before the answer is complete. When a check fails, nothing is
// recorded, so the call later stays in the list applySpeculativeResults returns and is not lost.
void AgentLoopManager::startSpeculativeToolCall(const kit_llm::LLMToolCall& call, UUID conversationID, UUID turnID) {
  if (!speculativeToolExecutionEnabled_) return;
  if (!isJSONObject(call.arguments)) return;
  if (!isTurnCurrent(conversationID, turnID)) return;
  const auto& toolManager = services_.toolManager;
  const auto tool = toolManager->tool(call.name);
  if (!tool || tool->executionCapability() != kit_agent_tool::ToolExecutionCapability::parallelReadOnly) return;
  const ToolCall early{.id = call.id,
                       .name = call.name,
                       .arguments = call.arguments,
                       .authorizationState = ToolCallAuthorizationState::pendingAuthorization};
  // Anything but automatic approval would need a decision from the user, which cannot be asked for
  // at this point.
  if (toolManager->authorizationDecision(early, conversationID).kind() !=
      provider_tool_manager::ToolAuthorizationDecision::Kind::autoApproved) {
    return;
  }

  // The event is reduced on a copy, which is stored only if the call is listed and has no job yet.
  auto current = runtime(conversationID).value_or(TurnRuntime{});
  const TurnEvent ready{TurnEvent::StreamingToolCallReady{
      MessageToolCall{.id = call.id, .name = call.name, .arguments = call.arguments}}};
  auto [reduced, outcome] = TurnReducer::reduce(std::move(current), ready);
  const auto listed = std::find_if(reduced.speculativeToolCalls.begin(), reduced.speculativeToolCalls.end(),
                                   [&](const SpeculativeToolCall& entry) { return entry.id == call.id; });
  // Not listed means the reducer did not accept the call. A job id already present means the call
  // was submitted before, so a repeated event starts no second job.
  if (listed == reduced.speculativeToolCalls.end() || listed->jobID) return;
  // Stored before submitting: recordSpeculativeResult accepts only listed calls, so a result
  // arriving while submitJobs runs would otherwise be refused.
  runtimes_.insert_or_assign(conversationID, std::move(reduced));

  const auto jobs = toolManager->submitJobs({early}, true, conversationID, turnID);
  // Looked up again because the map may have changed during submitJobs.
  const auto found = runtimes_.find(conversationID);
  if (found == runtimes_.end()) return;
  auto& entries = found->second.speculativeToolCalls;
  const auto entry = std::find_if(entries.begin(), entries.end(),
                                  [&](const SpeculativeToolCall& candidate) { return candidate.id == call.id; });
  if (entry != entries.end() && !jobs.empty()) {
    entry->jobID = jobs.front().id;
    return;
  }
  // No job was created, so the entry must go. Left in, takeSpeculativeResults would count the call
  // as running and it would never be executed.
  std::erase_if(entries,
                [&](const SpeculativeToolCall& candidate) { return candidate.id == call.id && !candidate.jobID; });
}

// Keeps a finished job's result for the final answer. True means the result was taken; false
// leaves it to the caller.
bool AgentLoopManager::recordSpeculativeResult(const provider_tool_manager::ToolJob& job,
                                               const kit_agent_tool::ToolCallResult& result) {
  if (!job.turnID) return false;
  const auto found = runtimes_.find(job.conversationID);
  if (found == runtimes_.end()) return false;
  auto& runtime = found->second;
  // Results are kept only for the current turn and only while the model is still answering.
  if (runtime.currentTurnID() != job.turnID || !runtime.phase.as<TurnPhase::RequestingLLM>()) return false;
  const auto& id = job.toolCall.id;
  if (std::none_of(runtime.speculativeToolCalls.begin(), runtime.speculativeToolCalls.end(),
                   [&](const SpeculativeToolCall& entry) { return entry.id == id; })) {
    return false;
  }
  // The first result stands; a second one for the same call is refused.
  if (runtime.speculativeResults.contains(id)) return false;
  runtime.speculativeResults.emplace(id, messageToolResult(result));
  return true;
}

// Splits the early calls by the final answer: results ready for reuse, and ids whose jobs still
// run. With early calls a, b, c, a result for a, and an answer holding a and b, it returns a as
// reusable and b as running, and cancels the job of c.
std::pair<std::unordered_map<std::string, MessageToolResult>, std::unordered_set<std::string>>
AgentLoopManager::takeSpeculativeResults(UUID conversationID, const std::vector<MessageToolCall>& toolCalls) {
  const auto found = runtimes_.find(conversationID);
  if (found == runtimes_.end() || found->second.speculativeToolCalls.empty()) return {};
  // Taken out and cleared up front, so a second call for the same answer gets two empty sets.
  const auto entries = std::move(found->second.speculativeToolCalls);
  const auto results = std::move(found->second.speculativeResults);
  found->second.clearSpeculativeState();

  std::unordered_map<std::string, MessageToolResult> reusable;
  std::unordered_set<std::string> running;
  std::unordered_set<std::string> matched;
  for (const auto& call : toolCalls) {
    const auto arguments = platform::unicode::trimWhitespaceAndNewlines(call.arguments);
    // Id, name and arguments must all match, with only outer whitespace ignored: {"a":1} followed
    // by a newline matches {"a":1}, but {"a": 1} does not.
    const auto entry = std::find_if(entries.begin(), entries.end(), [&](const SpeculativeToolCall& candidate) {
      return candidate.id == call.id && candidate.name == call.name &&
             platform::unicode::trimWhitespaceAndNewlines(candidate.arguments) == arguments;
    });
    if (entry == entries.end()) continue;
    matched.insert(call.id);
    if (const auto result = results.find(call.id); result != results.end()) {
      reusable.insert_or_assign(call.id, result->second);
    } else {
      running.insert(call.id);
    }
  }
  // Covers calls the final answer left out as well as those whose name or arguments it changed;
  // the changed ones are then run afresh.
  for (const auto& entry : entries) {
    if (!matched.contains(entry.id) && entry.jobID) services_.toolManager->cancelJob(*entry.jobID);
  }
  return {std::move(reusable), std::move(running)};
}

// Writes the ready results into the messages and the turn state and returns the calls still to be
// executed. With a result for a, b running, and calls a, b, c, it returns only c.
std::vector<MessageToolCall> AgentLoopManager::applySpeculativeResults(
    const std::unordered_map<std::string, MessageToolResult>& results,
    const std::unordered_set<std::string>& runningCallIDs, const std::vector<MessageToolCall>& toolCalls,
    UUID conversationID, UUID turnID, UUID assistantMessageID) {
  std::vector<MessageToolCall> remaining;
  for (const auto& call : toolCalls) {
    if (const auto result = results.find(call.id); result != results.end()) {
      services_.messages->updateToolCallResult(result->second, call.id, assistantMessageID, conversationID);
      appendToolMessage(conversationID, turnID, call.id, result->second);
      // The result ended the turn, so the calls after this one are not looked at.
      if (auto outcome =
              reduceStored(conversationID, TurnEvent{TurnEvent::ToolJobCompleted{call.id, result->second}})) {
        finishTurn(conversationID, turnID, *outcome);
        return remaining;
      }
      continue;
    }
    // Its job is already under way; returning it here would run the call twice.
    if (runningCallIDs.contains(call.id)) continue;
    remaining.push_back(call);
  }
  return remaining;
}

// Drops all early calls of the conversation. The job ids are copied out first because clearing
// removes the entries, and clearing precedes cancelling so that a late result no longer finds its
// call listed.
void AgentLoopManager::cancelSpeculativeToolCalls(UUID conversationID) {
  const auto found = runtimes_.find(conversationID);
  if (found == runtimes_.end() || found->second.speculativeToolCalls.empty()) return;
  std::vector<std::string> jobIDs;
  for (const auto& entry : found->second.speculativeToolCalls) {
    if (entry.jobID) jobIDs.push_back(*entry.jobID);
  }
  found->second.clearSpeculativeState();
  for (const auto& id : jobIDs) services_.toolManager->cancelJob(id);
}

}  // namespace kivo::plugin_agent_loop
