#include "ProviderToolManager/ToolManagerProviding.hpp"

#include "KitAgentTool/ToolInteractionPayload.hpp"
#include "Platform/Foundation/Date.hpp"

namespace kivo::provider_tool_manager {

using kit_agent_tool::CommandRiskLevel;
using kit_agent_tool::ToolCall;
using kit_agent_tool::ToolCallAuthorizationState;
using kit_agent_tool::ToolCallResult;
using platform::async::Task;
using platform::foundation::Date;
using platform::foundation::UUID;

namespace {

class NoopToolManagerObserverHandle final : public ToolManagerObserverHandle {
 public:
  void cancel() override {}
};

class NoopToolJobObserverHandle final : public ToolJobObserverHandle {
 public:
  void cancel() override {}
};

constexpr const char* chatModeBlockedReason = "Tool execution was blocked because this conversation is in Chat mode.";
constexpr const char* rejectedByUser = "Tool execution was rejected by the user.";
constexpr const char* approvalRiskText = "高风险";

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
  return "blockAll";
}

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

ToolAuthorizationDecision ToolManagerProviding::authorizationDecision(const ToolCall& call, UUID) const {
  const auto level = riskLevel(call);
  if (!level || *level == CommandRiskLevel::high) return ToolAuthorizationDecision::requiresUserApproval();
  return ToolAuthorizationDecision::autoApproved();
}

Task<ToolCallResult> ToolManagerProviding::executeApproved(ToolCall call, UUID conversationID,
                                                           std::optional<UUID> turnID) {
  auto approved = withAuthorization(std::move(call), ToolCallAuthorizationState::userApproved);
  std::vector<ToolCall> calls;
  calls.push_back(std::move(approved));
  auto results = co_await executeBatch(std::move(calls), ToolExecutionPolicy::autoExecute, conversationID, turnID);
  if (!results.empty() && results.front().kind() == BatchToolResult::Kind::executed) co_return results.front().result();
  co_return errorResult("Authorized tool execution returned no result.");
}

Task<ToolCallResult> ToolManagerProviding::reject(ToolCall call, UUID conversationID, std::optional<UUID> turnID) {
  auto rejected = withAuthorization(std::move(call), ToolCallAuthorizationState::userRejected);
  std::vector<ToolCall> calls;
  calls.push_back(std::move(rejected));
  auto results = co_await executeBatch(std::move(calls), ToolExecutionPolicy::blockAll, conversationID, turnID);
  if (!results.empty() && results.front().kind() == BatchToolResult::Kind::blocked) {
    co_return errorResult(results.front().reason());
  }
  co_return errorResult(rejectedByUser);
}

Task<std::vector<BatchToolResult>> ToolManagerProviding::executeBatch(std::vector<ToolCall> calls,
                                                                      ToolExecutionPolicy policy, UUID conversationID,
                                                                      std::optional<UUID> turnID) {
  std::vector<BatchToolResult> results;
  results.reserve(calls.size());
  for (const auto& call : calls) {
    if (policy == ToolExecutionPolicy::blockAll) {
      results.push_back(BatchToolResult::blocked(chatModeBlockedReason));
      continue;
    }
    if (policy == ToolExecutionPolicy::requireApprovalForHighRisk) {
      const auto level = riskLevel(call);
      if (!level || *level == CommandRiskLevel::high) {
        auto detail = displayDescription(call).value_or(call.name);
        auto payload =
            kit_agent_tool::ToolInteractionPayload::approvalQuestion("approval:" + call.id, approvalRiskText, detail);
        results.push_back(BatchToolResult::needsUserResponse(payload.encodedText()));
        continue;
      }
    }
    results.push_back(BatchToolResult::executed(co_await execute(call, conversationID, turnID)));
  }
  co_return results;
}

Task<std::vector<ToolCallRecord>> ToolManagerProviding::toolCallRecords(std::vector<UUID> turnIDs) {
  std::vector<ToolCallRecord> records;
  for (const auto& turnID : turnIDs) {
    auto part = co_await toolCallRecords(turnID);
    records.insert(records.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
  }
  co_return records;
}

void ToolManagerProviding::unregisterAllTools() {
  for (const auto& registered : tools()) unregisterTool(registered->name());
}

Task<ToolCallResult> ToolManagerProviding::executeWithoutTurn(ToolCall call, UUID conversationID) {
  return execute(std::move(call), conversationID, std::nullopt);
}

}  // namespace kivo::provider_tool_manager
