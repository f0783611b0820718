#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "KitAgentTool/SuperAgentTool.hpp"
#include "KitAgentTool/ToolCall.hpp"
#include "KitAgentTool/ToolCallResult.hpp"
#include "KitAgentTool/ToolExecutionContext.hpp"
#include "Platform/Async/Continuation.hpp"
#include "Platform/Async/SerialExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Async/Task.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "ProviderToolManager/ToolExecutionPolicy.hpp"
#include "ProviderToolManager/ToolJob.hpp"
#include "ProviderToolManager/ToolJobRecord.hpp"
#include "ProviderToolManager/ToolManagerObserverHandle.hpp"
#include "ToolJobScheduler/OutputTailBuffer.hpp"
#include "ToolJobScheduler/ToolExecutionOutcome.hpp"
#include "ToolJobScheduler/ToolExecutionRuntime.hpp"

namespace kivo::provider_tool_manager {
class ToolJobRecordStore;
}

namespace kivo::tool_job_scheduler {

class PendingRecordWrites;

// The conversation and turn a job belongs to. Jobs wait for one another only within one scope;
// different turns of one conversation are different scopes.
struct ExecutionScope {
  platform::foundation::UUID conversationID;
  std::optional<platform::foundation::UUID> turnID;

  friend bool operator==(const ExecutionScope&, const ExecutionScope&) = default;
};

struct ExecutionScopeHash {
  std::size_t operator()(const ExecutionScope& scope) const noexcept;
};

// The job scheduler of a tool manager: turns tool calls into tool jobs and owns them while they run
// and, once finished, the last keptFinishedJobs of them (older finished jobs leave memory; their
// records stay in the job store, so a long-running server does not keep every call and result it
// ever ran). A call is checked against the tool registry and its arguments decoded; the job is
// queued and started when its scope allows it: read-only jobs of one scope run side by side, at most
// four at once; a job with side effects or user interaction waits for every earlier unfinished job of
// its scope and holds back every later one, and read-only jobs wait behind an earlier unfinished job
// with side effects. A started job runs as a task of the execution runtime; its outcome becomes the
// job's final status and result, which wakes everyone waiting for it. Every change of a job is
// written to the job store (when one is attached) and then announced to the job observers.
//
// Confined to the main actor. Nothing is thrown to callers: every failure ends as a job status and an
// error result. Tasks and tool contexts hold the manager weakly.
class ToolExecutionManager : public std::enable_shared_from_this<ToolExecutionManager> {
 public:
  using UUID = platform::foundation::UUID;
  using ToolJob = provider_tool_manager::ToolJob;
  using ToolJobEvent = provider_tool_manager::ToolJobEvent;
  using ToolCall = kit_agent_tool::ToolCall;
  using ToolCallResult = kit_agent_tool::ToolCallResult;
  using JobObserver = std::function<void(const ToolJobEvent&)>;
  // The registered tool of a name, or null; read once per call at submission.
  using ToolLookup = std::function<kit_agent_tool::SuperAgentToolPtr(const std::string& name)>;
  using ProjectPathProvider = kit_agent_tool::ToolExecutionContext::ProjectPathProvider;

  static constexpr std::size_t maximumParallelReadOnlyJobs = 4;

  // Texts of the results the scheduler makes itself.
  static constexpr const char* toolNotFoundPrefix = "Tool not found: ";
  static constexpr const char* executionFailedPrefix = "Tool execution failed: ";
  static constexpr const char* timedOutPrefix = "Tool execution timed out: ";
  static constexpr const char* cancelledMessage = "Tool execution cancelled.";
  static constexpr std::size_t rememberedCancelledTurns = 1024;
  static constexpr std::size_t keptFinishedJobs = 512;
  static constexpr const char* stoppingProgressMessage = "正在停止…";
  static constexpr const char* noOutcomeMessage = "The tool's task ended without an outcome.";
  static constexpr const char* restartMessage = "工具进程在应用重启后无法恢复，未自动重试。";

  // A manager with a new runtime, or with the runtime given.
  static std::shared_ptr<ToolExecutionManager> make(std::shared_ptr<ToolExecutionRuntime> runtime = nullptr);
  ~ToolExecutionManager();

  ToolExecutionManager(const ToolExecutionManager&) = delete;
  ToolExecutionManager& operator=(const ToolExecutionManager&) = delete;

  // Every job event sent after this call, until the handle's cancel(); dropping the handle keeps the
  // observer.
  [[nodiscard]] std::shared_ptr<provider_tool_manager::ToolJobObserverHandle> addJobObserver(JobObserver observer);

  // One job per call, in call order. A call that already has a job in this conversation and turn gets
  // that job back as it stands, whatever its status. An unknown tool or undecodable arguments give a
  // job that failed at once. Jobs that can start do so before this returns (and come back `running`).
  // Nothing at all under a policy other than `autoExecute` or once shut down.
  std::vector<ToolJob> submitJobs(std::vector<ToolCall> calls, provider_tool_manager::ToolExecutionPolicy policy,
                                  UUID conversationID, std::optional<UUID> turnID, ToolLookup lookup,
                                  ProjectPathProvider projectPathProvider = nullptr);

  std::optional<ToolJob> job(const std::string& id) const;
  // Oldest first; jobs without a turn never match.
  std::vector<ToolJob> jobsForTurn(UUID turnID) const;
  // The job made for that call in that conversation and turn (two absent turns match).
  std::optional<ToolJob> job(const std::string& toolCallID, UUID conversationID, std::optional<UUID> turnID) const;
  // Oldest first, equal times by id.
  std::vector<ToolJob> jobsForConversation(UUID conversationID) const;

  // A queued job ends cancelled at once; a started one is asked to stop and ends cancelled when its
  // task ends. Unknown and finished jobs are left alone.
  void cancelJob(const std::string& id);
  // Also ends a job submitted later for the turn cancelled at once, before it can start: a stopped
  // turn runs nothing more (the last rememberedCancelledTurns turns are remembered).
  void cancelJobsForTurn(UUID turnID);
  void cancelJobsForConversation(UUID conversationID);

  // The job's result: at once for a finished job, when it ends for an unfinished one (no time limit);
  // the stored record's result for a job that is not in memory (a restored job without its result, a
  // finished job past the kept ones); none for a job the store does not know either.
  platform::async::Task<std::optional<ToolCallResult>> waitForResult(std::string jobID);

  // Forgets the finished job of that call, so that submitting the call again makes a new job.
  // Unfinished jobs are left alone; the store is not touched.
  void discardFinishedJob(const std::string& toolCallID, UUID conversationID, std::optional<UUID> turnID);

  // Live output and progress of a running (or stopping) job; ignored for unknown and finished jobs.
  // The tool's context reaches these through its reporting closures.
  void handleOutput(const std::string& jobID, provider_tool_manager::ToolOutputStream stream, const std::string& chunk);
  void handleProgress(const std::string& jobID, const provider_tool_manager::ToolJobProgress& progress);

  // The job store. Attaching one starts bringing back the jobs of the previous run from it.
  void setJobRecordStore(std::shared_ptr<provider_tool_manager::ToolJobRecordStore> store);
  const std::shared_ptr<provider_tool_manager::ToolJobRecordStore>& jobRecordStore() const noexcept {
    return jobRecordStore_;
  }
  // Brings back the records of the previous run: finished jobs as they were (announced together in one
  // `restored` event), unfinished ones as failed with the restart message (written back and announced).
  void restore(std::vector<provider_tool_manager::ToolJobRecord> records);

  // Stops submissions and record writes, then blocks the calling thread until every record write made
  // before has landed. Jobs still running end in memory.
  void shutdown();
  bool isShuttingDown() const noexcept { return isShuttingDown_; }

 private:
  struct ExecutionMetadata {
    ExecutionScope scope;
    kit_agent_tool::ToolExecutionCapability capability;
    std::uint64_t submission = 0;  // the job's place in the submission order
  };
  // The jobs of one scope accepted for execution and not yet released, by submission order.
  using ScopeQueue = std::map<std::uint64_t, std::string>;
  struct PendingExecution {
    kit_agent_tool::SuperAgentToolPtr tool;
    kit_agent_tool::ToolArgumentDictionary arguments;
    ProjectPathProvider conversationProjectPathProvider;
  };
  using ResultWaiter = platform::async::Continuation<std::optional<ToolCallResult>>;

  explicit ToolExecutionManager(std::shared_ptr<ToolExecutionRuntime> runtime);

  ToolJob rejectAtSubmission(const ToolCall& call, UUID conversationID, std::optional<UUID> turnID,
                             const std::string& content, const std::string& errorMessage);
  void startEligibleJobs();
  // The oldest job of the scope that may start now, with its submission order; none when every
  // queued job of it waits. Walks only the scope's oldest unfinished jobs.
  std::optional<std::pair<std::uint64_t, std::string>> firstStartable(const ExecutionScope& scope,
                                                                      const ScopeQueue& queue) const;
  std::size_t runningReadOnlyJobs(const ExecutionScope& scope) const;
  void start(const std::string& jobID);
  static platform::async::Task<void> runJob(std::weak_ptr<ToolExecutionManager> weakSelf,
                                            std::shared_ptr<ToolExecutionRuntime> runtime, std::string jobID,
                                            ToolExecutionRuntime::Operation operation);
  void handleOutcome(const ToolExecutionOutcome& outcome, const std::string& jobID);
  void finishJob(const std::string& id, const ToolCallResult& result, provider_tool_manager::ToolJobStatus status,
                 std::optional<std::string> errorMessage);
  void releaseJob(const std::string& id);
  bool isUnfinished(const std::string& id) const;

  static platform::async::Task<std::optional<ToolCallResult>> storedResult(
      std::shared_ptr<provider_tool_manager::ToolJobRecordStore> store, std::string jobID);
  static platform::async::Task<void> restoreFromStore(std::weak_ptr<ToolExecutionManager> weakSelf,
                                                      std::shared_ptr<provider_tool_manager::ToolJobRecordStore> store);

  void emit(const ToolJobEvent& event);
  void persist(const ToolJob& job, const std::optional<ToolCallResult>& result = std::nullopt);
  ToolJob* storedJob(const std::string& id);
  void addJob(const ToolJob& job);
  // Notes a job that just finished as the newest kept one, and drops the oldest kept finished jobs
  // from memory beyond keptFinishedJobs.
  void keepFinished(const std::string& id);
  void forgetFinished(const std::string& id);
  static std::string callKey(const std::string& toolCallID, UUID conversationID, const std::optional<UUID>& turnID);
  const ToolJob* findJob(const std::string& toolCallID, UUID conversationID, std::optional<UUID> turnID) const;

  const std::shared_ptr<ToolExecutionRuntime> runtime_;
  std::unordered_map<std::string, ToolJob> jobsByID_;
  // The job of each (conversation, turn, call id), for finding a call's job without a walk.
  std::unordered_map<std::string, std::string> jobIDsByCall_;
  std::unordered_map<std::string, ToolCallResult> resultsByID_;
  std::unordered_map<std::string, std::vector<ResultWaiter>> waiters_;
  std::map<UUID, JobObserver> observers_;
  // The jobs accepted for execution and not yet released, per scope in submission order: the order
  // in which they may start. (Finished jobs leave it, so a pass never walks the history of the
  // process, and a start pass looks at the head of each queue only.)
  std::unordered_map<ExecutionScope, ScopeQueue, ExecutionScopeHash> queues_;
  std::uint64_t nextSubmission_ = 0;
  std::unordered_map<std::string, PendingExecution> pendingExecutions_;
  std::unordered_map<std::string, ExecutionMetadata> executionMetadata_;
  std::set<std::string> runningJobIDs_;
  std::shared_ptr<provider_tool_manager::ToolJobRecordStore> jobRecordStore_;
  // The last record write; every write waits for the one before it.
  platform::async::TaskHandle<void> persistenceTask_;
  // The records not yet handed to the store, newest per job: a job that changes faster than the
  // store writes costs one pending record, not one per change.
  std::shared_ptr<PendingRecordWrites> pendingRecordWrites_;
  bool isShuttingDown_ = false;
  std::set<std::string> cancelRequestedJobIDs_;
  // The turns cancelled by cancelJobsForTurn, oldest first.
  std::unordered_set<UUID> cancelledTurns_;
  std::deque<UUID> cancelledTurnOrder_;
  std::unordered_map<std::string, OutputTailBuffer> outputTailBuffers_;
  // The finished jobs in memory, oldest first (ids of jobs discarded meanwhile may remain).
  std::deque<std::string> finishedOrder_;
  // Record writes run here, one after another, never on the main actor (shutdown blocks it).
  const platform::async::SerialExecutorPtr recordWriter_;
};

}  // namespace kivo::tool_job_scheduler
