#include "ProviderToolManager/DefaultToolManagerProviding.hpp"

#include <string_view>

#include "KitAgentTool/ToolErrors.hpp"
#include "KitAgentTool/ToolInteractionPayload.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Log/Logger.hpp"
#include "ProviderToolManager/ToolArgumentCoding.hpp"
#include "ProviderToolManager/ToolCallRecordCoding.hpp"

namespace kivo::provider_tool_manager {

using kit_agent_tool::CommandRiskLevel;
using kit_agent_tool::ToolArgumentDictionary;
using kit_agent_tool::ToolCall;
using kit_agent_tool::ToolCallAuthorizationState;
using kit_agent_tool::ToolCallResult;
using kit_agent_tool::ToolExecutionContext;
using platform::async::Task;
using platform::foundation::Date;
using platform::foundation::UUID;
using platform::log::pub;

namespace {

constexpr std::string_view chatModeBlockedReason =
    "Tool execution was blocked because this conversation is in Chat mode.";
constexpr std::string_view approvalRiskText = "高风险";

const platform::log::Logger& logger() {
  static const platform::log::Logger instance("com.vorlane.kivo.provider-tool-manager", "ToolManager");
  return instance;
}

// A conversation as the log shows it.
std::string shortID(UUID id) { return id.uuidString().substr(0, 8); }

ToolCallResult madeResult(std::string content, bool isError, std::optional<double> duration = std::nullopt) {
  return ToolCallResult{
      .content = std::move(content), .isError = isError, .executedAt = Date::now(), .duration = duration};
}

ToolCallResult errorResult(std::string content, std::optional<double> duration = std::nullopt) {
  return madeResult(std::move(content), true, duration);
}

ToolExecutionContext executionContext(const ToolCall& call, UUID conversationID, std::optional<UUID> turnID) {
  return ToolExecutionContext{
      .jobID = call.id,
      .conversationID = conversationID,
      .turnID = turnID,
      .isCancelled = [] { return false; },
      .reportOutput = [](kit_agent_tool::ToolExecutionOutputStream, std::string) -> Task<void> { co_return; },
      .reportProgress = [](kit_agent_tool::ToolExecutionProgress) -> Task<void> { co_return; },
      .conversationProjectPathProvider = []() -> Task<std::optional<std::string>> { co_return std::nullopt; },
  };
}

ToolCall withAuthorization(ToolCall call, ToolCallAuthorizationState state) {
  call.authorizationState = state;
  return call;
}

}  // namespace

DefaultToolManagerProviding::DefaultToolManagerProviding() : toolManagerObservers_(std::make_shared<ObserverTable>()) {}

void DefaultToolManagerProviding::setRecordStore(std::shared_ptr<ToolCallRecordStore> store) {
  const bool isNewStore = store && store != recordStore_;
  recordStore_ = std::move(store);
  if (!isNewStore) return;
  platform::async::spawn([store = recordStore_]() -> Task<void> { co_await store->startFlushLoop(); });
}

// Registry and observers

std::shared_ptr<ToolManagerObserverHandle> DefaultToolManagerProviding::addObserver(Observer observer) {
  const UUID observationID = UUID::random();
  toolManagerObservers_->emplace(observationID, std::move(observer));
  std::weak_ptr<ObserverTable> table = toolManagerObservers_;
  return std::make_shared<DefaultToolManagerObserverHandle>([table, observationID] {
    if (auto observers = table.lock()) observers->erase(observationID);
  });
}

void DefaultToolManagerProviding::sendEvent(const ToolManagerEvent& event) const {
  sendEvent(*toolManagerObservers_, event);
}

void DefaultToolManagerProviding::sendEvent(const ObserverTable& observers, const ToolManagerEvent& event) {
  const ObserverTable snapshot = observers;
  for (const auto& [observationID, observer] : snapshot) observer(event);
}

// The wait may outlive the manager: its events then reach no one.
ToolManagerProviding::Task<void> DefaultToolManagerProviding::arrivingTools(UUID conversationID) {
  std::weak_ptr<ObserverTable> observers = toolManagerObservers_;
  return registry_.awaitArrivals(conversationID, [observers](const ToolManagerEvent& event) {
    if (const auto table = observers.lock()) sendEvent(*table, event);
  });
}

std::vector<ToolManagerProviding::ToolPtr> DefaultToolManagerProviding::tools() const { return registry_.tools(); }

void DefaultToolManagerProviding::registerTool(ToolPtr tool, const std::string& pluginID) {
  registry_.add(std::move(tool), pluginID);
  sendEvent({ToolManagerEvent::ToolsChanged{}});
}

void DefaultToolManagerProviding::unregisterTool(const std::string& name) {
  registry_.remove(name);
  sendEvent({ToolManagerEvent::ToolsChanged{}});
}

std::vector<std::pair<std::string, std::vector<ToolManagerProviding::ToolPtr>>>
DefaultToolManagerProviding::toolsByPlugin() const {
  return registry_.toolsByPlugin();
}

ToolManagerProviding::ToolPtr DefaultToolManagerProviding::tool(const std::string& name) const {
  return registry_.tool(name);
}

std::optional<std::string> DefaultToolManagerProviding::displayDescription(const ToolCall& call) const {
  return registry_.displayDescription(call);
}

std::optional<CommandRiskLevel> DefaultToolManagerProviding::riskLevel(const ToolCall& call) const {
  return registry_.riskLevel(call);
}

// Execution

std::string DefaultToolManagerProviding::cacheKey(UUID conversationID, const std::optional<UUID>& turnID,
                                                  const std::string& toolCallID) {
  return conversationID.uuidString() + "|" + (turnID ? turnID->uuidString() : std::string("nil")) + "|" + toolCallID;
}

void DefaultToolManagerProviding::writeCache(const std::string& toolCallID, UUID conversationID,
                                             const std::optional<UUID>& turnID, const ToolCallResult& result) {
  // Looked at again: the conversation may have been deleted while the tool ran.
  if (deletedConversationIDs_.contains(conversationID)) return;
  std::string key = cacheKey(conversationID, turnID, toolCallID);
  resultCache_[key] = result;
  resultCacheConversationIDs_[key] = conversationID;
  latestResultCacheKeys_[toolCallID] = std::move(key);
}

void DefaultToolManagerProviding::recordRefusal(const ToolCall& call, UUID conversationID,
                                                const std::optional<UUID>& turnID, const ToolCallResult& result) const {
  if (deletedConversationIDs_.contains(conversationID) || !recordStore_) return;
  recordStore_->enqueueDetached(
      ToolCallRecordStore::entry(registry_, call, conversationID, turnID, Date::now(), result));
}

void DefaultToolManagerProviding::startRecording(ToolCallRecordStore::Entry entry, const ToolCallResult& result) const {
  if (!recordStore_) return;
  entry.resultJSON = platform::json::tryDump(platform::json::Json(result));
  recordStore_->enqueueDetached(std::move(entry));
}

Task<ToolCallResult> DefaultToolManagerProviding::execute(ToolCall call, UUID conversationID,
                                                          std::optional<UUID> turnID) {
  logger().debug(pub(t()), "execute tool=", pub(call.name), ", conversation=", pub(shortID(conversationID)));
  sendEvent({ToolManagerEvent::Started{conversationID, turnID, call}});

  ToolCallResult result;
  auto found = tool(call.name);
  if (deletedConversationIDs_.contains(conversationID)) {
    result = errorResult("Conversation was deleted");
  } else if (!found) {
    result = errorResult("Tool not found: " + call.name);
    writeCache(call.id, conversationID, turnID, result);
  } else {
    const Date start = Date::now();
    ToolCallRecordStore::Entry entry{.toolCallID = call.id,
                                     .toolName = found->name(),
                                     .turnID = turnID,
                                     .conversationID = conversationID,
                                     .createdAt = start,
                                     .startedAt = start};
    std::optional<ToolArgumentDictionary> arguments;
    std::string decodingFailure;
    try {
      arguments = ToolArgumentCoding::decodeArguments(call.arguments);
    } catch (...) {
      decodingFailure = kit_agent_tool::toolErrorDescription(std::current_exception());
    }

    if (!arguments) {
      result = errorResult("Tool execution failed: " + decodingFailure, Date::now() - start);
      writeCache(call.id, conversationID, turnID, result);
      entry.toolDisplayName = call.name;
      entry.argumentsJSON = ToolArgumentCoding::truncatedArguments(call.arguments);
      entry.resultContent = "Failed to decode arguments: " + decodingFailure;
      entry.resultIsError = true;
      entry.riskLevel = "unknown";
      entry.duration = Date::now() - start;
    } else {
      std::optional<ToolCallResult> returned;
      std::string failure;
      try {
        returned = co_await found->executeWithContext(executionContext(call, conversationID, turnID), *arguments);
      } catch (...) {
        failure = kit_agent_tool::toolErrorDescription(std::current_exception());
      }
      entry.toolDisplayName = found->displaySummary(*arguments);
      entry.argumentsJSON = ToolArgumentCoding::encodeArguments(*arguments);
      entry.riskLevel = std::string(kit_agent_tool::toString(found->riskLevel(*arguments)));
      if (returned) {
        result = std::move(*returned);
        result.executedAt = Date::now();
        result.duration = result.executedAt - start;
        entry.resultContent = result.content;
        entry.resultIsError = result.isError;
        entry.duration = result.duration;
      } else {
        result = errorResult("Tool execution failed: " + failure, Date::now() - start);
        entry.resultContent = failure;
        entry.resultIsError = true;
        entry.duration = Date::now() - start;
      }
      writeCache(call.id, conversationID, turnID, result);
    }
    entry.completedAt = Date::now();
    startRecording(std::move(entry), result);
  }

  sendEvent({ToolManagerEvent::Completed{conversationID, turnID, call, result}});
  co_return result;
}

Task<ToolCallResult> DefaultToolManagerProviding::executeApproved(ToolCall call, UUID conversationID,
                                                                  std::optional<UUID> turnID) {
  auto approved = withAuthorization(std::move(call), ToolCallAuthorizationState::userApproved);
  // Taken at once: a second approval arriving while this one waits finds nothing held.
  const bool held = heldCalls_.release(conversationID, turnID, approved);
  auto known = co_await cachedResult(approved.id, conversationID, turnID);
  if (known) {
    sendEvent({ToolManagerEvent::AuthorizedCompleted{conversationID, turnID, approved, *known}});
    co_return std::move(*known);
  }
  if (!held) {
    auto refused = withAuthorization(std::move(approved), ToolCallAuthorizationState::userRejected);
    auto result = errorResult(std::string(userRejectedRequest));
    sendEvent({ToolManagerEvent::AuthorizedCompleted{conversationID, turnID, refused, result}});
    co_return result;
  }
  ToolCallResult result = co_await execute(approved, conversationID, turnID);
  sendEvent({ToolManagerEvent::AuthorizedCompleted{conversationID, turnID, approved, result}});
  co_return result;
}

Task<ToolCallResult> DefaultToolManagerProviding::reject(ToolCall call, UUID conversationID,
                                                         std::optional<UUID> turnID) {
  auto rejected = withAuthorization(std::move(call), ToolCallAuthorizationState::userRejected);
  auto result = errorResult("Tool execution was rejected by the user.");
  if (heldCalls_.release(conversationID, turnID, rejected)) recordRefusal(rejected, conversationID, turnID, result);
  sendEvent({ToolManagerEvent::AuthorizedCompleted{conversationID, turnID, rejected, result}});
  co_return result;
}

Task<ToolCallResult> DefaultToolManagerProviding::resolveApproval(std::string answer, ToolCall call,
                                                                  UUID conversationID, std::optional<UUID> turnID) {
  const ToolCall answered = call;
  auto resolved = ToolManagerProviding::resolveApproval(std::move(answer), std::move(call), conversationID, turnID);
  auto result = co_await std::move(resolved);
  // An approval took the call out of the held ones; one still held was refused.
  if (heldCalls_.release(conversationID, turnID, answered)) recordRefusal(answered, conversationID, turnID, result);
  co_return result;
}

Task<std::vector<BatchToolResult>> DefaultToolManagerProviding::executeBatch(std::vector<ToolCall> calls,
                                                                             ToolExecutionPolicy policy,
                                                                             UUID conversationID,
                                                                             std::optional<UUID> turnID) {
  logger().info(pub(t()), "execute batch count=", pub(static_cast<long long>(calls.size())),
                ", conversation=", pub(shortID(conversationID)), ", policy=", pub(toString(policy)));
  std::vector<BatchToolResult> results;
  for (const auto& call : calls) {
    if (policy == ToolExecutionPolicy::blockAll) {
      results.push_back(BatchToolResult::blocked(std::string(chatModeBlockedReason)));
      continue;
    }
    if (policy == ToolExecutionPolicy::requireApprovalForHighRisk) {
      const auto level = riskLevel(call);
      if (!level || *level == CommandRiskLevel::high) {
        heldCalls_.hold(conversationID, turnID, call);
        sendEvent({ToolManagerEvent::AuthorizationRequired{conversationID, turnID, call}});
        const auto payload = kit_agent_tool::ToolInteractionPayload::approvalQuestion(
            "approval:" + call.id, approvalRiskText, displayDescription(call).value_or(call.name));
        results.push_back(BatchToolResult::needsUserResponse(payload.encodedText()));
        break;
      }
    }
    results.push_back(BatchToolResult::executed(co_await execute(call, conversationID, turnID)));
  }
  sendEvent({ToolManagerEvent::BatchCompleted{conversationID, turnID, calls, results}});
  logger().info(pub(t()), "batch completed conversation=", pub(shortID(conversationID)),
                ", results=", pub(static_cast<long long>(results.size())));
  co_return results;
}

// Records, look-ups and deletions

Task<std::vector<ToolCallRecord>> DefaultToolManagerProviding::toolCallRecords(UUID turnID) {
  if (!recordStore_) co_return std::vector<ToolCallRecord>{};
  co_return co_await recordStore_->recordsForTurn(turnID);
}

Task<std::vector<ToolCallRecord>> DefaultToolManagerProviding::toolCallRecords(std::vector<UUID> turnIDs) {
  if (!recordStore_) co_return std::vector<ToolCallRecord>{};
  co_return co_await recordStore_->recordsForTurns(std::move(turnIDs));
}

Task<std::optional<ToolCallResult>> DefaultToolManagerProviding::latestResult(std::string toolCallID) {
  if (auto key = latestResultCacheKeys_.find(toolCallID); key != latestResultCacheKeys_.end()) {
    if (auto cached = resultCache_.find(key->second); cached != resultCache_.end()) co_return cached->second;
  }
  if (!recordStore_) co_return std::nullopt;
  auto store = recordStore_;
  auto record = co_await store->record(std::move(toolCallID));
  if (!record) co_return std::nullopt;
  co_return restoredResult(*record);
}

Task<std::optional<ToolCallResult>> DefaultToolManagerProviding::cachedResult(std::string toolCallID,
                                                                              UUID conversationID,
                                                                              std::optional<UUID> turnID) {
  if (auto cached = resultCache_.find(cacheKey(conversationID, turnID, toolCallID)); cached != resultCache_.end()) {
    co_return cached->second;
  }
  if (!recordStore_) co_return std::nullopt;
  auto store = recordStore_;
  auto finding = store->recordOfCall(std::move(toolCallID), conversationID, turnID);
  const auto stored = co_await std::move(finding);
  if (!stored) co_return std::nullopt;
  co_return restoredResult(*stored);
}

void DefaultToolManagerProviding::pruneLatestResultCacheKeys() {
  std::erase_if(latestResultCacheKeys_, [this](const auto& entry) { return !resultCache_.contains(entry.second); });
}

Task<void> DefaultToolManagerProviding::conversationDeleted(UUID conversationID) {
  deletedConversationIDs_.insert(conversationID);
  heldCalls_.forgetConversation(conversationID);
  std::erase_if(resultCacheConversationIDs_, [&](const auto& entry) { return entry.second == conversationID; });
  std::erase_if(resultCache_, [this](const auto& entry) { return !resultCacheConversationIDs_.contains(entry.first); });
  pruneLatestResultCacheKeys();
  if (auto store = recordStore_) co_await store->deleteRecordsForConversation(conversationID);
}

Task<void> DefaultToolManagerProviding::turnsDeleted(std::vector<UUID> turnIDs, UUID conversationID) {
  if (turnIDs.empty()) co_return;
  heldCalls_.forgetTurns(turnIDs, conversationID);
  std::unordered_set<std::string> turnTexts;
  for (const auto& turnID : turnIDs) turnTexts.insert(turnID.uuidString());
  if (auto store = recordStore_) co_await store->deleteRecordsForTurns(std::move(turnIDs));

  const std::string prefix = conversationID.uuidString() + "|";
  std::vector<std::string> doomed;
  for (const auto& [key, owner] : resultCacheConversationIDs_) {
    if (owner != conversationID || !key.starts_with(prefix)) continue;
    const std::string_view rest = std::string_view(key).substr(prefix.size());
    if (turnTexts.contains(std::string(rest.substr(0, rest.find('|'))))) doomed.push_back(key);
  }
  if (doomed.empty()) co_return;
  for (const auto& key : doomed) {
    resultCache_.erase(key);
    resultCacheConversationIDs_.erase(key);
  }
  pruneLatestResultCacheKeys();
}

}  // namespace kivo::provider_tool_manager
