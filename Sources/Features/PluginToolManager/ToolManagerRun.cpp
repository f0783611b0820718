// The run path of the tool manager: single calls as jobs, batches under a policy, the answers to
// held calls, the history and the deletions.
#include <algorithm>

#include "BackgroundTasks/BackgroundTaskRegistry.hpp"
#include "KitAgentTool/ToolInteractionPayload.hpp"
#include "KitFileSystem/WorkspaceReadFileState.hpp"
#include "Platform/Log/Logger.hpp"
#include "PluginToolManager/ToolManager.hpp"
#include "PluginToolManager/ToolManagerEventManager.hpp"
#include "ProviderToolManager/ToolCallRecordCoding.hpp"
#include "ProviderToolManager/ToolCallRecordStore.hpp"
#include "ProviderToolManager/ToolJobLifecycle.hpp"
#include "ProviderToolManager/ToolJobRecordStore.hpp"
#include "ToolJobScheduler/ToolExecutionManager.hpp"

namespace kivo::plugin_tool_manager {

using kit_agent_tool::CommandRiskLevel;
using kit_agent_tool::ToolCallAuthorizationState;
using kit_agent_tool::ToolUserResponseAction;
using platform::async::Task;
using platform::foundation::Date;
using platform::foundation::UUID;
using platform::log::pub;
using provider_tool_manager::BatchToolResult;
using provider_tool_manager::ToolAuthorizationDecision;
using provider_tool_manager::ToolCallRecordStore;
using provider_tool_manager::ToolExecutionPolicy;
using provider_tool_manager::ToolManagerEvent;

namespace {

constexpr const char* chatModeBlockedReason = "Tool execution was blocked because this conversation is in Chat mode.";
constexpr const char* policyBlockedReason = "Tool execution was blocked by the authorization policy.";
constexpr const char* rejectedByUser = "Tool execution was rejected by the user.";
constexpr const char* notScheduled = "Tool execution could not be scheduled.";

const platform::log::Logger& logger() {
  static const platform::log::Logger instance("com.vorlane.kivo.plugin.tool-manager", "ToolManager");
  return instance;
}

std::string shortID(UUID id) { return id.uuidString().substr(0, 8); }

// Stamped with the current time, so a call that never ran still has an execution time in its
// result.
ToolManager::ToolCallResult errorResult(std::string content) {
  return ToolManager::ToolCallResult{.content = std::move(content), .isError = true, .executedAt = Date::now()};
}

ToolManager::ToolCall withAuthorization(ToolManager::ToolCall call, ToolCallAuthorizationState state) {
  call.authorizationState = state;
  return call;
}

}  // namespace

// Files a result in three structures that must stay in step: the result, its conversation and the
// order of use. After each insertion the keys that the order reports as beyond resultCacheLimit
// are dropped from all three.
void ToolManager::keepIfAlive(const std::string& key, UUID conversationID, const ToolCallResult& result) {
  // Looked at after the run: the conversation may have been deleted meanwhile.
  if (deletedConversationIDs_.contains(conversationID)) return;
  resultCache_[key] = result;
  resultCacheConversationIDs_[key] = conversationID;
  resultCacheOrder_.touch(key);
  for (const auto& oldest : resultCacheOrder_.overflow(resultCacheLimit)) {
    forgetCacheKey(oldest);
  }
}

// The pointer leads into resultCache_ and is good only while that entry stays there, so callers
// copy the value before they await anything. A hit counts as a use and renews the key's place in
// the order.
const ToolManager::ToolCallResult* ToolManager::keptResult(const std::string& key) {
  const auto cached = resultCache_.find(key);
  if (cached == resultCache_.end()) return nullptr;
  resultCacheOrder_.touch(key);
  return &cached->second;
}

// Erases from all three structures together: deletions find keys through
// resultCacheConversationIDs_ and eviction through resultCacheOrder_, so a result missing from
// either could no longer be found by it.
void ToolManager::forgetCacheKey(const std::string& key) {
  resultCache_.erase(key);
  resultCacheConversationIDs_.erase(key);
  resultCacheOrder_.erase(key);
}

// Queues the history entry without awaiting it, so the caller goes on at once and learns nothing
// of how the write ended. Without a store the entry is dropped.
void ToolManager::record(const ToolCall& call, UUID conversationID, const std::optional<UUID>& turnID, Date startedAt,
                         const ToolCallResult& result) const {
  if (!recordStoreValue_) return;
  recordStoreValue_->enqueueDetached(
      ToolCallRecordStore::entry(registry_, call, conversationID, turnID, startedAt, result));
}

// Single calls

Task<ToolManager::ToolCallResult> ToolManager::execute(ToolCall call, UUID conversationID, std::optional<UUID> turnID) {
  // Held in the coroutine frame, this keeps the manager alive across the await below.
  auto self = shared_from_this();
  const std::string key = cacheKey(conversationID, turnID, call.id);
  // A call whose result is kept returns at once, with no event, no job and no second history
  // entry.
  if (const auto* cached = keptResult(key)) co_return *cached;
  logger().debug(pub(t()), "execute tool=", pub(call.name), ", conversation=", pub(shortID(conversationID)));
  // From here on Started comes first and Completed last, also when the conversation is gone or the
  // call could not be scheduled.
  eventManager_->emit({ToolManagerEvent::Started{conversationID, turnID, call}});
  if (deletedConversationIDs_.contains(conversationID)) {
    auto result = errorResult("Conversation was deleted");
    eventManager_->emit({ToolManagerEvent::Completed{conversationID, turnID, call, result}});
    co_return result;
  }

  const Date startedAt = Date::now();
  std::vector<ToolCall> single;
  single.push_back(call);
  // This method makes no authorization decision of its own and submits under autoExecute.
  // executeBatch decides before calling it, and executeApproved calls it after the user's answer.
  const auto jobs = submitJobs(std::move(single), ToolExecutionPolicy::autoExecute, conversationID, turnID);
  std::optional<ToolCallResult> finished;
  if (!jobs.empty()) {
    auto waiting = toolExecutionManager_->waitForResult(jobs.front().id);
    finished = co_await std::move(waiting);
  }
  // Two cases end in notScheduled: no job was created, or waiting for the job gave no result.
  ToolCallResult result = finished ? std::move(*finished) : errorResult(notScheduled);
  // The notScheduled error is kept as well, and a repeat with the same id gets it back while it is
  // there. Only a result that came from a job goes into the history.
  keepIfAlive(key, conversationID, result);
  if (finished) record(call, conversationID, turnID, startedAt, result);
  eventManager_->emit({ToolManagerEvent::Completed{conversationID, turnID, call, result}});
  co_return result;
}

// Runs a held call after the user's approval. A result already known is returned without a run,
// and a call neither known nor held is refused. With two approvals of one held call, the first
// releases the hold and runs; a second arriving during that run finds no hold and no result and is
// refused, while one arriving after it gets the kept result.
Task<ToolManager::ToolCallResult> ToolManager::executeApproved(ToolCall call, UUID conversationID,
                                                               std::optional<UUID> turnID) {
  auto self = shared_from_this();
  auto approved = withAuthorization(std::move(call), ToolCallAuthorizationState::userApproved);
  // Taken at once: a second approval arriving while this one runs finds nothing held.
  const bool wasHeld = heldCalls_.release(conversationID, turnID, approved);
  // Looks at the kept results and then at the history store, so an approval repeated after an
  // eviction can still find the first result.
  auto lookup = cachedResult(approved.id, conversationID, turnID);
  auto result = co_await std::move(lookup);
  if (!result && !wasHeld) {
    // Only the call that was shown to the user may run on an approval.
    approved.authorizationState = ToolCallAuthorizationState::userRejected;
    result = errorResult(std::string(userRejectedRequest));
  } else if (!result) {
    auto running = execute(approved, conversationID, turnID);
    result = co_await std::move(running);
  }
  // Sent for a known result, a refusal and a run alike. A call that ran has already sent its own
  // Started and Completed through execute.
  eventManager_->emit({ToolManagerEvent::AuthorizedCompleted{conversationID, turnID, approved, *result}});
  co_return std::move(*result);
}

// Releases the hold and answers with a refusal. A call that was not held gets the same result and
// event but no history entry, so a refusal sent twice is recorded once.
Task<ToolManager::ToolCallResult> ToolManager::reject(ToolCall call, UUID conversationID, std::optional<UUID> turnID) {
  auto rejected = withAuthorization(std::move(call), ToolCallAuthorizationState::userRejected);
  auto result = errorResult(rejectedByUser);
  // A refused call never ran; its refusal still goes into the history.
  if (heldCalls_.release(conversationID, turnID, rejected)) {
    record(rejected, conversationID, turnID, Date::now(), result);
  }
  eventManager_->emit({ToolManagerEvent::AuthorizedCompleted{conversationID, turnID, rejected, result}});
  co_return result;
}

// Turns the user's answer into a result by trying, in this order, the tool's own override, a held
// call, a question awaiting its answer and a result already known. The override comes first, so a
// tool can refuse or rerun even a call that has finished. What matches none of these ends as a
// refusal.
Task<ToolManager::ToolCallResult> ToolManager::resolveApproval(std::string answer, ToolCall call, UUID conversationID,
                                                               std::optional<UUID> turnID) {
  auto self = shared_from_this();
  if (const auto resolved = registry_.resolve(call)) {
    const auto& [tool, arguments] = *resolved;
    // Any other kind of action falls through to the general handling below, as does a call the
    // registry cannot resolve.
    const ToolUserResponseAction action = tool->approvalOverride(answer, arguments);
    if (action.kind() == ToolUserResponseAction::Kind::reject) co_return errorResult(action.reason());
    if (action.kind() == ToolUserResponseAction::Kind::reexecute) {
      const std::string key = cacheKey(conversationID, turnID, call.id);
      // The kept result has to go first, or execute would return it at once instead of running the
      // tool again.
      forgetCacheKey(key);
      toolExecutionManager_->discardFinishedJob(call.id, conversationID, turnID);
      auto running = execute(std::move(call), conversationID, turnID);
      co_return co_await std::move(running);
    }
  }

  // A call held for approval: an approving answer runs it, anything else refuses it.
  if (heldCalls_.contains(conversationID, turnID, call)) {
    if (isApprovingAnswer(answer)) {
      // executeApproved releases the hold itself. Releasing it here beforehand would make the
      // approved call look like one that was never shown, and it would be refused.
      auto approving = executeApproved(std::move(call), conversationID, turnID);
      co_return co_await std::move(approving);
    }
    // This refusal is recorded as in reject, but no event is sent here: the caller has it as the
    // return value.
    heldCalls_.release(conversationID, turnID, call);
    auto refusal = errorResult(std::string(userRejectedRequest));
    record(call, conversationID, turnID, Date::now(), refusal);
    co_return refusal;
  }

  // A question: the answer, exactly as given, is the result of a call that finished awaiting it,
  // whether it ran as a job of its own or through execute. A call that ran (or was refused) is
  // answered by what it gave: an approval again brings back the known result, unchanged and without
  // a second run.
  std::optional<ToolCallResult> known;
  // Only a job that has ended is asked for its result, so an answer is not held up by one still
  // running. Otherwise the kept results and the history are searched.
  if (const auto job = toolExecutionManager_->job(call.id, conversationID, turnID);
      job && provider_tool_manager::isTerminal(job->status)) {
    auto waiting = toolExecutionManager_->waitForResult(job->id);
    known = co_await std::move(waiting);
  }
  if (!known) {
    auto lookup = cachedResult(call.id, conversationID, turnID);
    known = co_await std::move(lookup);
  }
  // Tested before the approval check, so an answer such as "no" reaches the tool's question as
  // text and is not taken for a refusal. If a call asked for a branch name, the answer "main"
  // becomes the content of a successful result.
  if (known && known->awaitingUserResponse) {
    co_return ToolCallResult{.content = std::move(answer), .isError = false, .executedAt = Date::now()};
  }
  if (known && isApprovingAnswer(answer)) co_return std::move(*known);
  // An approval of a call that is neither held nor known ends here too; it does not start a run.
  co_return errorResult(std::string(userRejectedRequest));
}

// Batches

Task<std::vector<BatchToolResult>> ToolManager::executeBatch(std::vector<ToolCall> calls, ToolExecutionPolicy policy,
                                                             UUID conversationID, std::optional<UUID> turnID) {
  // Handles the calls one after another in the given order, each finished before the next is
  // decided. results[i] belongs to calls[i], but results can be shorter. If, under
  // requireApprovalForHighRisk, the first call is allowed, the second blocked, the third needs
  // approval and a fourth follows, there are three results and the fourth is neither decided nor
  // run.
  auto self = shared_from_this();
  logger().info(pub(t()), "execute batch count=", pub(static_cast<long long>(calls.size())),
                ", conversation=", pub(shortID(conversationID)), ", policy=", pub(toString(policy)));
  std::vector<BatchToolResult> results;
  std::optional<std::string> projectPath;
  // One lookup serves the whole batch, so all its decisions rest on the same project path. The
  // other policies do not use the path and skip the wait.
  if (policy == ToolExecutionPolicy::requireApprovalForHighRisk) {
    auto lookup = lookUpProjectPath(conversationID);
    projectPath = co_await std::move(lookup);
  }
  for (const auto& call : calls) {
    // Each call gets its own blocked result, so the list stays as long as the calls. Nothing is
    // held, run or recorded.
    if (policy == ToolExecutionPolicy::blockAll) {
      results.push_back(BatchToolResult::blocked(chatModeBlockedReason));
      continue;
    }
    if (policy == ToolExecutionPolicy::requireApprovalForHighRisk) {
      const ToolAuthorizationDecision decision = decide(call, conversationID, KnownProject(std::in_place, projectPath));
      if (decision.kind() == ToolAuthorizationDecision::Kind::blocked) {
        results.push_back(BatchToolResult::blocked(policyBlockedReason));
        continue;
      }
      if (decision.kind() == ToolAuthorizationDecision::Kind::requiresUserApproval) {
        // The hold must be in place before the event: observers run synchronously inside emit, and
        // one that answers right there has to find the call held.
        heldCalls_.hold(conversationID, turnID, call);
        eventManager_->emit({ToolManagerEvent::AuthorizationRequired{conversationID, turnID, call}});
        // Arguments that do not decode, or a tool gone, count as high risk.
        const auto payload = kit_agent_tool::ToolInteractionPayload::approvalQuestion(
            "approval:" + call.id,
            kit_agent_tool::displayName(registry_.riskLevel(call, projectPath).value_or(CommandRiskLevel::high)),
            displayDescription(call).value_or(call.name));
        // The encoded question stands in for the call's result. The call itself runs or is refused
        // later, through executeApproved, reject or resolveApproval.
        results.push_back(BatchToolResult::needsUserResponse(payload.encodedText()));
        break;
      }
    }
    auto running = execute(call, conversationID, turnID);
    auto result = co_await std::move(running);
    // A failed call also counts as executed: its error is in the result, and the batch goes on.
    results.push_back(BatchToolResult::executed(std::move(result)));
  }
  // Sent also for an empty batch or one that stopped early. It carries the full list of calls, so
  // an observer must not expect a result for every one.
  eventManager_->emit({ToolManagerEvent::BatchCompleted{conversationID, turnID, calls, results}});
  logger().info(pub(t()), "batch completed conversation=", pub(shortID(conversationID)),
                ", results=", pub(static_cast<long long>(results.size())));
  co_return results;
}

// History and known results

Task<std::vector<ToolManager::ToolCallRecord>> ToolManager::toolCallRecords(UUID turnID) {
  // The local copy keeps the store alive across the await, even if the manager lets go of it or is
  // destroyed. The other history reads do the same.
  auto store = recordStoreValue_;
  if (!store) co_return std::vector<ToolCallRecord>{};
  co_return co_await store->recordsForTurn(turnID);
}

Task<std::vector<ToolManager::ToolCallRecord>> ToolManager::toolCallRecords(std::vector<UUID> turnIDs) {
  auto store = recordStoreValue_;
  if (!store) co_return std::vector<ToolCallRecord>{};
  auto reading = store->recordsForTurns(std::move(turnIDs));
  co_return co_await std::move(reading);
}

Task<std::vector<ToolManager::ToolCallRecord>> ToolManager::conversationRecords(UUID conversationID) {
  auto store = recordStoreValue_;
  if (!store) co_return std::vector<ToolCallRecord>{};
  co_return co_await store->recordsForConversation(conversationID);
}

// Searches by the call id alone, whatever the conversation or turn, and asks only the history
// store. A result that is kept in memory but not yet written is not found here; cachedResult would
// find it.
Task<std::optional<ToolManager::ToolCallResult>> ToolManager::latestResult(std::string toolCallID) {
  auto store = recordStoreValue_;
  if (!store) co_return std::nullopt;
  auto reading = store->record(std::move(toolCallID));
  const auto stored = co_await std::move(reading);
  if (!stored) co_return std::nullopt;
  co_return provider_tool_manager::restoredResult(*stored);
}

// Asks the kept results first and the history store second. A result restored from the store is
// not put back among the kept ones, so the next lookup goes to the store again.
Task<std::optional<ToolManager::ToolCallResult>> ToolManager::cachedResult(std::string toolCallID, UUID conversationID,
                                                                           std::optional<UUID> turnID) {
  if (const auto* cached = keptResult(cacheKey(conversationID, turnID, toolCallID))) co_return *cached;
  auto store = recordStoreValue_;
  if (!store) co_return std::nullopt;
  auto finding = store->recordOfCall(std::move(toolCallID), conversationID, turnID);
  const auto stored = co_await std::move(finding);
  if (!stored) co_return std::nullopt;
  co_return provider_tool_manager::restoredResult(*stored);
}

// Deletions

void ToolManager::forgetCacheKeys(const std::function<bool(const std::string& key, UUID conversationID)>& doomed) {
  // The keys are gathered first because forgetCacheKey erases from the very map this loop walks
  // through.
  std::vector<std::string> keys;
  for (const auto& [key, conversationID] : resultCacheConversationIDs_) {
    if (doomed(key, conversationID)) keys.push_back(key);
  }
  for (const auto& key : keys) forgetCacheKey(key);
}

Task<void> ToolManager::conversationDeleted(UUID conversationID) {
  auto self = shared_from_this();
  // The mark must be set before the first await. A run that ends during the awaits then finds it
  // in keepIfAlive and leaves no result behind, and a new call to execute is turned away.
  deletedConversationIDs_.insert(conversationID);
  heldCalls_.forgetConversation(conversationID);
  readFileState_->removeSnapshots(conversationID);
  projectPaths_.erase(conversationID);
  // Jobs are cancelled and background tasks stopped before the stored records are deleted, which
  // leaves less work under way that could still write some.
  toolExecutionManager_->cancelJobsForConversation(conversationID);
  if (auto registry = backgroundTaskRegistry_) {
    const std::size_t stopped = co_await registry->stopAll(conversationID);
    if (stopped > 0) {
      logger().info(pub(t()), "stopped ", pub(static_cast<long long>(stopped)),
                    " background task(s) for deleted conversation");
    }
  }
  if (auto jobStore = jobRecordStore_) co_await jobStore->deleteRecordsForConversation(conversationID);
  // Matching by the stored owner covers every turn of the conversation as well as calls kept
  // without a turn.
  forgetCacheKeys([conversationID](const std::string&, UUID owner) { return owner == conversationID; });
  if (auto store = recordStoreValue_) co_await store->deleteRecordsForConversation(conversationID);
}

// Removes what belongs to the given turns while the conversation lives on, so it is not marked as
// deleted and its later calls still run. An empty list changes nothing.
Task<void> ToolManager::turnsDeleted(std::vector<UUID> turnIDs, UUID conversationID) {
  auto self = shared_from_this();
  if (turnIDs.empty()) co_return;
  for (const auto& turnID : turnIDs) toolExecutionManager_->cancelJobsForTurn(turnID);
  heldCalls_.forgetTurns(turnIDs, conversationID);
  if (auto jobStore = jobRecordStore_) {
    auto deleting = jobStore->deleteRecordsForTurns(turnIDs);
    co_await std::move(deleting);
  }
  // The match expects keys of the form conversation|turn|call id. From C|T1|call-7 the prefix C|
  // is cut off, and T1, the text up to the next bar, is compared with each turn id. Comparing that
  // part as a whole keeps a call id that happens to contain a turn's id from matching.
  const std::string prefix = conversationID.uuidString() + "|";
  forgetCacheKeys([&](const std::string& key, UUID) {
    if (!key.starts_with(prefix)) return false;
    const std::string_view rest = std::string_view(key).substr(prefix.size());
    const std::string_view turn = rest.substr(0, rest.find('|'));
    return std::any_of(turnIDs.begin(), turnIDs.end(), [&](const UUID& id) { return id.uuidString() == turn; });
  });
  if (auto store = recordStoreValue_) {
    // The list can be moved only here, at its last use; the cancellations, the job records and the
    // key match above all still read it.
    auto deleting = store->deleteRecordsForTurns(std::move(turnIDs));
    co_await std::move(deleting);
  }
}

}  // namespace kivo::plugin_tool_manager
