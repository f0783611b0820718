#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "BuiltInFileTools/BuiltInToolArguments.hpp"
#include "KivoLoggingKit/SuperLog.hpp"
#include "Platform/Foundation/RecencyOrder.hpp"
#include "ProviderToolManager/HeldToolCalls.hpp"
#include "ProviderToolManager/ToolManagerProviding.hpp"
#include "ProviderToolManager/ToolRegistry.hpp"

namespace kivo::provider_conversation {
class ConversationManaging;
}
namespace kivo::provider_tool_manager {
class ToolCallRecordStore;
class ToolJobRecordStore;
}  // namespace kivo::provider_tool_manager
namespace kivo::tool_job_scheduler {
class ToolExecutionManager;
}
namespace kivo::background_tasks {
class BackgroundTaskRegistry;
}
namespace kivo::kit_file_system {
class WorkspaceReadFileState;
}

namespace kivo::plugin_tool_manager {

class ToolManagerEventManager;

// The tool manager of the running system, registered as ToolManagerProviding by the tool-manager
// plugin. It keeps the tools plugins register, decides for each call of the model whether it is
// blocked, runs at once or waits for the user (by the conversation's automation level and the
// call's risk), runs every call as one job of its job scheduler, caches each finished call's result
// by conversation, turn and call id, records finished calls in the tool-call history, and forgets
// what belongs to deleted conversations and turns.
//
// A call a batch stops at is held: only an approving answer to exactly that call runs it, once;
// refusing it, or approving a call that is not held, gives "User rejected the tool execution
// request.". The answer to a question (a call whose finished result awaits the user) becomes that
// call's result.
//
// Main actor only; events reach observers synchronously inside the operation that sends them.
// Until the conversation service is linked every conversation counts as build mode. Made with make().
class ToolManager final : public provider_tool_manager::ToolManagerProviding,
                          public logging_kit::SuperLog<ToolManager>,
                          public std::enable_shared_from_this<ToolManager> {
 public:
  using ToolCall = kit_agent_tool::ToolCall;
  using ToolCallResult = kit_agent_tool::ToolCallResult;
  using ToolCallRecord = provider_tool_manager::ToolCallRecord;
  using ToolJob = provider_tool_manager::ToolJob;

  static std::string emoji() { return "🛠️"; }

  static std::shared_ptr<ToolManager> make();
  ~ToolManager() override;

  ToolManager(const ToolManager&) = delete;
  ToolManager& operator=(const ToolManager&) = delete;

  // Links the manager makes at boot and at ready.
  const std::shared_ptr<provider_tool_manager::ToolCallRecordStore>& recordStore() const noexcept {
    return recordStoreValue_;
  }
  // Attaching a store that is not the current one starts its periodic flush.
  void setRecordStore(std::shared_ptr<provider_tool_manager::ToolCallRecordStore> store);
  const std::shared_ptr<provider_tool_manager::ToolJobRecordStore>& jobRecordStore() const noexcept {
    return jobRecordStore_;
  }
  // Hands the store to the scheduler, which then restores the jobs of the previous run.
  void setJobRecordStore(std::shared_ptr<provider_tool_manager::ToolJobRecordStore> store);
  const std::shared_ptr<background_tasks::BackgroundTaskRegistry>& backgroundTaskRegistry() const noexcept {
    return backgroundTaskRegistry_;
  }
  void setBackgroundTaskRegistry(std::shared_ptr<background_tasks::BackgroundTaskRegistry> registry) {
    backgroundTaskRegistry_ = std::move(registry);
  }
  std::shared_ptr<provider_conversation::ConversationManaging> conversationManager() const {
    return conversationManager_.lock();
  }
  // Held weakly.
  void setConversationManager(const std::shared_ptr<provider_conversation::ConversationManaging>& manager) {
    conversationManager_ = manager;
  }
  const std::shared_ptr<tool_job_scheduler::ToolExecutionManager>& toolExecutionManager() const noexcept {
    return toolExecutionManager_;
  }

  // Registers the built-in tools under the tool-manager plugin's id, in this order: ls, glob,
  // read_file, write_file, edit_file, read_image, run_command (120 s when a call names no time-out),
  // stop_background_task; the workspace tools take their root from the provider when the
  // conversation has no project (none without a provider). The background-task tools reach this
  // manager's registry, run_command the conversation selected in the conversation service.
  void registerBuiltInTools(const built_in_file_tools::WorkspaceRootProvider& workspaceRootProvider);

  // The contract: observers and jobs.
  [[nodiscard]] std::shared_ptr<provider_tool_manager::ToolManagerObserverHandle> addObserver(
      Observer observer) override;
  [[nodiscard]] std::shared_ptr<provider_tool_manager::ToolJobObserverHandle> addJobObserver(
      JobObserver observer) override;
  // Authorized calls are submitted under autoExecute; unauthorized ones get no job.
  std::vector<ToolJob> submitJobs(std::vector<ToolCall> calls, bool authorized, UUID conversationID,
                                  std::optional<UUID> turnID) override;
  // Jobs of the calls, one per call in call order, with the conversation's project path and this
  // manager's tools; only autoExecute runs anything.
  std::vector<ToolJob> submitJobs(std::vector<ToolCall> calls, provider_tool_manager::ToolExecutionPolicy policy,
                                  UUID conversationID, std::optional<UUID> turnID);
  std::optional<ToolJob> job(const std::string& id) const override;
  std::vector<ToolJob> jobsForTurn(UUID turnID) const override;
  std::optional<ToolJob> job(const std::string& toolCallID, UUID conversationID,
                             std::optional<UUID> turnID) const override;
  void cancelJob(const std::string& id) override;
  void cancelJobsForTurn(UUID turnID) override;
  void cancelJobsForConversation(UUID conversationID) override;
  std::vector<ToolJob> jobsForConversation(UUID conversationID) const override;

  // The contract: registry and authorization.
  std::vector<ToolPtr> tools() const override;
  void registerTool(ToolPtr tool, const std::string& pluginID) override;
  void unregisterTool(const std::string& name) override;
  std::vector<std::pair<std::string, std::vector<ToolPtr>>> toolsByPlugin() const override;
  ToolPtr tool(const std::string& name) const override;
  std::optional<std::string> displayDescription(const ToolCall& call) const override;
  std::optional<kit_agent_tool::CommandRiskLevel> riskLevel(const ToolCall& call) const override;
  // Unregistered tool: autoApproved. Chat: blocked; autonomous: autoApproved; build (and any
  // conversation before the conversation service is linked): requiresUserApproval when the tool
  // asks for approval or the risk is high or unknown, else autoApproved.
  provider_tool_manager::ToolAuthorizationDecision authorizationDecision(const ToolCall& call,
                                                                         UUID conversationID) const override;

  // The contract: the run path.
  Task<ToolCallResult> execute(ToolCall call, UUID conversationID, std::optional<UUID> turnID) override;
  Task<ToolCallResult> executeApproved(ToolCall call, UUID conversationID, std::optional<UUID> turnID) override;
  Task<ToolCallResult> reject(ToolCall call, UUID conversationID, std::optional<UUID> turnID) override;
  Task<ToolCallResult> resolveApproval(std::string answer, ToolCall call, UUID conversationID,
                                       std::optional<UUID> turnID) override;
  Task<std::vector<provider_tool_manager::BatchToolResult>> executeBatch(
      std::vector<ToolCall> calls, provider_tool_manager::ToolExecutionPolicy policy, UUID conversationID,
      std::optional<UUID> turnID) override;

  // The contract: records, known results and deletions.
  Task<std::vector<ToolCallRecord>> toolCallRecords(UUID turnID) override;
  Task<std::vector<ToolCallRecord>> toolCallRecords(std::vector<UUID> turnIDs) override;
  // The recorded calls of the conversation, newest first.
  Task<std::vector<ToolCallRecord>> conversationRecords(UUID conversationID);
  // From the history store alone.
  Task<std::optional<ToolCallResult>> latestResult(std::string toolCallID) override;
  // The cache first, then the history: the first record of that call in the turn (oldest first), or
  // without a turn the newest of the conversation.
  Task<std::optional<ToolCallResult>> cachedResult(std::string toolCallID, UUID conversationID,
                                                   std::optional<UUID> turnID) override;
  Task<void> conversationDeleted(UUID conversationID) override;
  Task<void> turnsDeleted(std::vector<UUID> turnIDs, UUID conversationID) override;
  void setArrivingTools(const std::string& pluginID, provider_tool_manager::ArrivalWait wait) override {
    registry_.setArrivalWait(pluginID, std::move(wait));
  }
  Task<void> arrivingTools(UUID conversationID) override;

  // How many results of calls run here are kept for a repeated call or look-up; older ones are
  // found in the call history (cachedResult) or run again (execute).
  static constexpr std::size_t resultCacheLimit = 512;
  std::size_t cachedResultCount() const noexcept { return resultCache_.size(); }

  // "<conversation>|<turn or nil>|<call id>", the UUIDs in upper-case text.
  static std::string cacheKey(UUID conversationID, const std::optional<UUID>& turnID, const std::string& toolCallID);

 private:
  ToolManager();

  // The conversation's project path, asked on the main actor at each use; none once this manager
  // or its conversation service is gone.
  kit_agent_tool::ToolExecutionContext::ProjectPathProvider projectPathProvider(UUID conversationID) const;
  // A conversation's project folder as far as it is known: none while the conversation is not,
  // else its path (none: the conversation has none).
  using KnownProject = std::optional<std::optional<std::string>>;
  // The conversation's project folder as far as it is known now (a conversation keeps the project it
  // was made in): learnt from an earlier look-up or from the listed conversations.
  KnownProject knownProjectPath(UUID conversationID) const;
  // The same, looked up in the conversation service when it is not known yet.
  Task<std::optional<std::string>> lookUpProjectPath(UUID conversationID);
  // The decision of authorizationDecision with the call's risk in that project folder; a call whose
  // risk depends on the folder is asked for while the folder is not known.
  provider_tool_manager::ToolAuthorizationDecision decide(const ToolCall& call, UUID conversationID,
                                                          const KnownProject& project) const;
  void keepIfAlive(const std::string& key, UUID conversationID, const ToolCallResult& result);
  // Writes the call's history row without waiting for the store.
  void record(const ToolCall& call, UUID conversationID, const std::optional<UUID>& turnID,
              platform::foundation::Date startedAt, const ToolCallResult& result) const;
  void forgetCacheKeys(const std::function<bool(const std::string& key, UUID conversationID)>& doomed);
  // The kept result of the key, made the newest; null when none is kept.
  const ToolCallResult* keptResult(const std::string& key);
  void forgetCacheKey(const std::string& key);

  std::shared_ptr<provider_tool_manager::ToolCallRecordStore> recordStoreValue_;
  provider_tool_manager::ToolRegistry registry_;
  std::unordered_map<std::string, ToolCallResult> resultCache_;
  std::unordered_map<std::string, UUID> resultCacheConversationIDs_;
  platform::foundation::RecencyOrder<std::string> resultCacheOrder_;
  std::unordered_set<UUID> deletedConversationIDs_;
  provider_tool_manager::HeldToolCalls heldCalls_;
  std::shared_ptr<ToolManagerEventManager> eventManager_;
  std::shared_ptr<tool_job_scheduler::ToolExecutionManager> toolExecutionManager_;
  std::weak_ptr<provider_conversation::ConversationManaging> conversationManager_;
  std::shared_ptr<background_tasks::BackgroundTaskRegistry> backgroundTaskRegistry_;
  std::shared_ptr<provider_tool_manager::ToolJobRecordStore> jobRecordStore_;
  // What each conversation read with the built-in file tools, for their stale-read guard.
  std::shared_ptr<kit_file_system::WorkspaceReadFileState> readFileState_;
  // Each conversation's project folder as learnt (null: it has none); the folders, which many
  // conversations share, are kept once.
  mutable std::unordered_set<std::string> projectFolders_;
  mutable std::unordered_map<UUID, const std::string*> projectPaths_;
  void rememberProjectPath(UUID conversationID, const std::optional<std::string>& path) const;
};

}  // namespace kivo::plugin_tool_manager
