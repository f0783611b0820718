/*
 * Supplies the default behaviour of the tool manager interface, so that an implementation
 * overrides only what it really supports. Observation, jobs and arriving tools fall back to inert
 * answers: a no-op handle, an empty list, an absent value or a task that ends at once. The
 * approval defaults keep no state of their own and work through the manager's virtual operations:
 * a refusal goes through executeBatch, while a user's answer passes the tool's override, then
 * authorizationDecision, and ends in executeApproved, an error result or the answer itself.
 */
#include "ProviderToolManager/ToolManagerProviding.hpp"

#include <algorithm>
#include <array>
#include <exception>

#include "Platform/Foundation/Date.hpp"
#include "Platform/Observation/NoopObservationHandle.hpp"
#include "Platform/Unicode/CaseMapping.hpp"
#include "Platform/Unicode/Whitespace.hpp"
#include "ProviderToolManager/ToolArgumentCoding.hpp"

namespace kivo::provider_tool_manager {

using kit_agent_tool::CommandRiskLevel;
using kit_agent_tool::ToolCall;
using kit_agent_tool::ToolCallAuthorizationState;
using kit_agent_tool::ToolCallResult;
using kit_agent_tool::ToolUserResponseAction;
using platform::async::Task;
using platform::foundation::Date;
using platform::foundation::UUID;

namespace {

using NoopToolManagerObserverHandle = platform::observation::NoopObservationHandle;
using NoopToolJobObserverHandle = platform::observation::NoopObservationHandle;

constexpr const char* rejectedByUser = "Tool execution was rejected by the user.";

// Stamps the result with the current time, even though no tool ran for it.
ToolCallResult errorResult(std::string content) {
  return ToolCallResult{.content = std::move(content), .isError = true, .executedAt = Date::now()};
}

ToolCall withAuthorization(ToolCall call, ToolCallAuthorizationState state) {
  call.authorizationState = state;
  return call;
}

}  // namespace

std::string_view toString(ToolExecutionPolicy policy) noexcept {
  switch (policy) {
    case ToolExecutionPolicy::blockAll:
      return "blockAll";
    case ToolExecutionPolicy::autoExecute:
      return "autoExecute";
    case ToolExecutionPolicy::requireApprovalForHighRisk:
      return "requireApprovalForHighRisk";
  }
  // Reached only by a value outside the enumerators, such as a cast integer; it then reads as the
  // policy that runs nothing.
  return "blockAll";
}

// The observer is discarded, but the handle is never null, so a caller can cancel it without a
// check.
std::shared_ptr<ToolManagerObserverHandle> ToolManagerProviding::addObserver(Observer) {
  return std::make_shared<NoopToolManagerObserverHandle>();
}

std::shared_ptr<ToolJobObserverHandle> ToolManagerProviding::addJobObserver(JobObserver) {
  return std::make_shared<NoopToolJobObserverHandle>();
}

std::vector<ToolJob> ToolManagerProviding::submitJobs(std::vector<ToolCall>, bool, UUID, std::optional<UUID>) {
  return {};
}

std::optional<ToolJob> ToolManagerProviding::job(const std::string&) const { return std::nullopt; }

std::vector<ToolJob> ToolManagerProviding::jobsForTurn(UUID) const { return {}; }

std::optional<ToolJob> ToolManagerProviding::job(const std::string&, UUID, std::optional<UUID>) const {
  return std::nullopt;
}

void ToolManagerProviding::cancelJob(const std::string&) {}

void ToolManagerProviding::cancelJobsForTurn(UUID) {}

void ToolManagerProviding::cancelJobsForConversation(UUID) {}

std::vector<ToolJob> ToolManagerProviding::jobsForConversation(UUID) const { return {}; }

// An absent level is tested before it is dereferenced and counts as high, so a call whose risk
// cannot be determined goes to the user instead of running.
ToolAuthorizationDecision ToolManagerProviding::authorizationDecision(const ToolCall& call, UUID) const {
  const auto level = riskLevel(call);
  if (!level || *level == CommandRiskLevel::high) return ToolAuthorizationDecision::requiresUserApproval();
  return ToolAuthorizationDecision::autoApproved();
}

// Gives an error result on both paths. The state is set before the batch so that the manager sees
// the call as refused, and blockAll keeps it from running.
Task<ToolCallResult> ToolManagerProviding::reject(ToolCall call, UUID conversationID, std::optional<UUID> turnID) {
  auto rejected = withAuthorization(std::move(call), ToolCallAuthorizationState::userRejected);
  std::vector<ToolCall> calls;
  calls.push_back(std::move(rejected));
  auto results = co_await executeBatch(std::move(calls), ToolExecutionPolicy::blockAll, conversationID, turnID);
  // An empty batch or a first result of another kind has no blocking reason to pass on, so the
  // fixed text is used.
  if (!results.empty() && results.front().kind() == BatchToolResult::Kind::blocked) {
    co_return errorResult(results.front().reason());
  }
  co_return errorResult(rejectedByUser);
}

// The order matters: the tool's own override can settle the answer before the general decision is
// looked at, so even a "yes" can be turned into a rejection by the tool.
Task<ToolCallResult> ToolManagerProviding::resolveApproval(std::string answer, ToolCall call, UUID conversationID,
                                                           std::optional<UUID> turnID) {
  if (const auto found = tool(call.name)) {
    std::optional<kit_agent_tool::ToolArgumentDictionary> arguments;
    try {
      arguments = ToolArgumentCoding::decodeArguments(call.arguments);
    } catch (const std::exception&) {
      // Undecodable arguments leave the answer to the rules below.
    }
    if (arguments) {
      const ToolUserResponseAction action = found->approvalOverride(answer, *arguments);
      if (action.kind() == ToolUserResponseAction::Kind::reexecute) {
        co_return co_await executeApproved(std::move(call), conversationID, turnID);
      }
      // Any other kind of action falls through to the general decision below.
      if (action.kind() == ToolUserResponseAction::Kind::reject) co_return errorResult(action.reason());
    }
  }
  const ToolAuthorizationDecision decision = authorizationDecision(call, conversationID);
  switch (decision.kind()) {
    case ToolAuthorizationDecision::Kind::requiresUserApproval:
      if (isApprovingAnswer(answer)) co_return co_await executeApproved(std::move(call), conversationID, turnID);
      co_return errorResult(std::string(userRejectedRequest));
    case ToolAuthorizationDecision::Kind::blocked:
      co_return errorResult(decision.reason());
    case ToolAuthorizationDecision::Kind::autoApproved:
      break;
  }
  // Only a call that finished with a question to the user takes the answer as its result.
  auto lookup = cachedResult(call.id, conversationID, turnID);
  const auto known = co_await std::move(lookup);
  if (!known || !known->awaitingUserResponse) co_return errorResult(std::string(userRejectedRequest));
  // The answer becomes the content untrimmed: "Blue " to a waiting question gives "Blue " with
  // isError false.
  co_return ToolCallResult{.content = std::move(answer), .isError = false, .executedAt = Date::now()};
}

bool ToolManagerProviding::isApprovingAnswer(std::string_view answer) {
  static constexpr std::array<std::string_view, 7> approvingAnswers{"允许",    "同意",     "是", "allow",
                                                                    "approve", "approved", "yes"};
  // The whole normalized text must match: " Yes\n" becomes "yes" and approves, while "yes please"
  // does not.
  const std::string normalized = platform::unicode::lowercased(platform::unicode::trimWhitespaceAndNewlines(answer));
  return std::find(approvingAnswers.begin(), approvingAnswers.end(), normalized) != approvingAnswers.end();
}

// Turns are read one after another, so the records keep list order; a repeated id repeats its
// records, and an empty list gives none.
Task<std::vector<ToolCallRecord>> ToolManagerProviding::toolCallRecords(std::vector<UUID> turnIDs) {
  std::vector<ToolCallRecord> records;
  for (const auto& turnID : turnIDs) {
    auto part = co_await toolCallRecords(turnID);
    records.insert(records.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
  }
  co_return records;
}

void ToolManagerProviding::setArrivingTools(const std::string&, ArrivalWait) {}

Task<void> ToolManagerProviding::arrivingTools(UUID) { co_return; }

void ToolManagerProviding::unregisterAllTools() {
  // The loop walks the list returned by tools(), not the registry itself, so removing entries does
  // not disturb the iteration.
  for (const auto& registered : tools()) unregisterTool(registered->name());
}

Task<ToolCallResult> ToolManagerProviding::executeWithoutTurn(ToolCall call, UUID conversationID) {
  // Hands on the task from execute directly; the absent turn id marks the call as belonging to no
  // turn.
  return execute(std::move(call), conversationID, std::nullopt);
}

}  // namespace kivo::provider_tool_manager
