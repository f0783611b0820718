/*
 * Turns tool calls into jobs, decides per scope which may run, and turns each run's outcome into a
 * final status, a stored result and an event. A call goes from submitJobs into its scope's queue,
 * is picked by startEligibleJobs, runs through start and runJob, and comes back through
 * handleOutcome, finishJob and releaseJob, which frees its place and looks for the next job.
 * Observers are called in the middle of these steps and may re-enter the manager, so state is
 * updated before an event goes out. The tables have no lock and rely on main-actor calls.
 */
#include "ToolJobScheduler/ToolExecutionManager.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include "KitAgentTool/ToolErrors.hpp"
#include "KitShell/ShellError.hpp"
#include "Platform/Async/Cancellation.hpp"
#include "Platform/Async/MainActor.hpp"
#include "ProviderToolManager/ToolArgumentCoding.hpp"
#include "ProviderToolManager/ToolJobLifecycle.hpp"
#include "ToolJobScheduler/ToolJobEventBridge.hpp"

namespace kivo::tool_job_scheduler {

namespace async = platform::async;
using platform::foundation::Date;
using provider_tool_manager::isTerminal;
using provider_tool_manager::ToolExecutionPolicy;
using provider_tool_manager::ToolJob;
using provider_tool_manager::ToolJobProgress;
using provider_tool_manager::ToolJobStatus;
using Capability = kit_agent_tool::ToolExecutionCapability;

namespace {

kit_agent_tool::ToolCallResult errorResult(std::string content) {
  return kit_agent_tool::ToolCallResult{.content = std::move(content), .isError = true, .executedAt = Date::now()};
}

// Rethrows the error to learn its type, so the pointer must not be null; other errors give false.
bool isShellTimeout(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const kit_shell::ShellError& shellError) {
    return shellError.kind() == kit_shell::ShellError::Kind::timeout;
  } catch (...) {
    return false;
  }
}

// Runs the tool once and says how it ended. Never throws.
async::Task<ToolExecutionOutcome> runTool(kit_agent_tool::SuperAgentToolPtr tool,
                                          kit_agent_tool::ToolExecutionContext context,
                                          kit_agent_tool::ToolArgumentDictionary arguments) {
  const auto startedAt = Date::now();
  std::exception_ptr error;
  try {
    auto execution = tool->executeWithContext(std::move(context), std::move(arguments));
    auto result = co_await std::move(execution);
    // An oversized result never enters the job, its record or the conversation.
    if (result.content.size() > kit_agent_tool::ToolCallResult::maximumContentBytes) {
      result = kit_agent_tool::ToolCallResult::oversizedContentResult(result.content.size());
    }
    // Stamped after the size check, so a replacement result carries the times too: a start at 100
    // and a return at 103 give executedAt 103 and duration 3.
    const auto returnedAt = Date::now();
    result.executedAt = returnedAt;
    result.duration = returnedAt - startedAt;
    co_return ToolExecutionOutcome{ToolExecutionOutcome::Completed{std::move(result)}};
  } catch (...) {
    error = std::current_exception();
  }
  auto message = kit_agent_tool::toolErrorDescription(error);
  // Cancellation is tested before the timeout, so a shell timeout raised in a cancelled task
  // counts as cancelled.
  if (async::isCancelled()) co_return ToolExecutionOutcome{ToolExecutionOutcome::Cancelled{std::move(message)}};
  if (isShellTimeout(error)) co_return ToolExecutionOutcome{ToolExecutionOutcome::TimedOut{std::move(message)}};
  co_return ToolExecutionOutcome{ToolExecutionOutcome::Failed{std::move(message)}};
}

async::Task<void> cancelOnRuntime(std::shared_ptr<ToolExecutionRuntime> runtime, std::string jobID) {
  runtime->cancel(jobID);
  co_return;
}

template <class Jobs>
std::vector<ToolJob> sortedByCreation(Jobs jobs) {
  std::stable_sort(jobs.begin(), jobs.end(),
                   [](const ToolJob& a, const ToolJob& b) { return a.createdAt < b.createdAt; });
  return jobs;
}

}  // namespace

// Hashes the same two fields that equality compares, as the queue map requires; without a turn the
// conversation's hash stands alone.
std::size_t ExecutionScopeHash::operator()(const ExecutionScope& scope) const noexcept {
  const std::hash<platform::foundation::UUID> hash;
  std::size_t value = hash(scope.conversationID);
  if (scope.turnID) value ^= hash(*scope.turnID) + 0x9e3779b97f4a7c15ULL + (value << 6) + (value >> 2);
  return value;
}

// The constructor is private, which rules out make_shared. A shared_ptr must own the manager
// because start uses weak_from_this and waitForResult uses shared_from_this.
std::shared_ptr<ToolExecutionManager> ToolExecutionManager::make(std::shared_ptr<ToolExecutionRuntime> runtime) {
  if (!runtime) runtime = std::make_shared<ToolExecutionRuntime>();
  return std::shared_ptr<ToolExecutionManager>(new ToolExecutionManager(std::move(runtime)));
}

ToolExecutionManager::ToolExecutionManager(std::shared_ptr<ToolExecutionRuntime> runtime)
    : runtime_(std::move(runtime)),
      recordWriter_(async::SerialExecutor::make("tool-job-records", async::WorkPriority::utility)) {}

ToolExecutionManager::~ToolExecutionManager() = default;

// MARK: Submission

std::vector<ToolJob> ToolExecutionManager::submitJobs(std::vector<ToolCall> calls, ToolExecutionPolicy policy,
                                                      UUID conversationID, std::optional<UUID> turnID,
                                                      ToolLookup lookup, ProjectPathProvider projectPathProvider) {
  async::assertMainActor("ToolExecutionManager::submitJobs");
  std::vector<ToolJob> answer;
  if (isShuttingDown_ || policy != ToolExecutionPolicy::autoExecute) return answer;
  answer.reserve(calls.size());
  for (auto& call : calls) {
    // Two calls with the same id in one batch meet here as well: the second gets the job the first
    // has just made.
    if (const ToolJob* existing = findJob(call.id, conversationID, turnID)) {
      answer.push_back(*existing);
      continue;
    }
    kit_agent_tool::SuperAgentToolPtr tool = lookup ? lookup(call.name) : nullptr;
    if (!tool) {
      const std::string content = toolNotFoundPrefix + call.name;
      answer.push_back(rejectAtSubmission(call, conversationID, turnID, content, content));
      continue;
    }
    kit_agent_tool::ToolArgumentDictionary arguments;
    try {
      arguments = provider_tool_manager::ToolArgumentCoding::decodeArguments(call.arguments);
    } catch (...) {
      const auto description = kit_agent_tool::toolErrorDescription(std::current_exception());
      answer.push_back(
          rejectAtSubmission(call, conversationID, turnID, executionFailedPrefix + description, description));
      continue;
    }
    const auto now = Date::now();
    ToolJob job{.id = UUID::random().uuidString(),
                .conversationID = conversationID,
                .turnID = turnID,
                .toolCall = call,
                .status = ToolJobStatus::queued,
                .createdAt = now,
                .updatedAt = now};
    const auto id = job.id;
    // The job is entered in every table before it is announced, because an observer of Created may
    // cancel it at once, and cancelJob and releaseJob need those entries.
    addJob(job);
    const ExecutionScope scope{conversationID, turnID};
    // The number is shared by all scopes, so startEligibleJobs can compare jobs of different
    // queues by age.
    const std::uint64_t submission = nextSubmission_++;
    queues_[scope].emplace(submission, id);
    executionMetadata_[id] = ExecutionMetadata{scope, tool->executionCapability(), submission};
    pendingExecutions_[id] = PendingExecution{std::move(tool), std::move(arguments), projectPathProvider};
    persist(job);
    emit(ToolJobEvent{ToolJobEvent::Created{job}});
    if (turnID && cancelledTurns_.contains(*turnID)) {
      cancelJob(id);
    } else {
      startEligibleJobs();
    }
    // An observer may have ended and discarded the job meanwhile; then the answer keeps it as created.
    auto stored = jobsByID_.find(id);
    answer.push_back(stored != jobsByID_.end() ? stored->second : job);
  }
  return answer;
}

// Makes a job that is finished from birth: it takes no queue place, so nothing has to be released.
// The result is stored before the events, so an observer that asks for it finds it, and even
// Created carries the status failed.
ToolJob ToolExecutionManager::rejectAtSubmission(const ToolCall& call, UUID conversationID, std::optional<UUID> turnID,
                                                 const std::string& content, const std::string& errorMessage) {
  const auto now = Date::now();
  ToolJob job{.id = UUID::random().uuidString(),
              .conversationID = conversationID,
              .turnID = turnID,
              .toolCall = call,
              .status = ToolJobStatus::failed,
              .createdAt = now,
              .updatedAt = now,
              .completedAt = now,
              .errorMessage = errorMessage};
  auto result = errorResult(content);
  addJob(job);
  resultsByID_[job.id] = result;
  persist(job, result);
  emit(ToolJobEvent{ToolJobEvent::Created{job}});
  emit(ToolJobEvent{ToolJobEvent::Failed{job.id, result, job}});
  keepFinished(job.id);
  return job;
}

// MARK: Scheduling

bool ToolExecutionManager::isUnfinished(const std::string& id) const {
  auto found = jobsByID_.find(id);
  return found != jobsByID_.end() && !isTerminal(found->second.status);
}

// Counts from the running set, which a job leaves in releaseJob, so one that is being cancelled
// still takes up a place.
std::size_t ToolExecutionManager::runningReadOnlyJobs(const ExecutionScope& scope) const {
  std::size_t running = 0;
  for (const auto& runningID : runningJobIDs_) {
    auto other = executionMetadata_.find(runningID);
    if (other != executionMetadata_.end() && other->second.scope == scope &&
        other->second.capability == Capability::parallelReadOnly)
      ++running;
  }
  return running;
}

// Walks the queue from the oldest job, noting what unfinished work lies ahead. Take read-only jobs
// 1 to 5, then job 6 with side effects and read-only job 7. With 1 to 4 running, the walk stops at
// job 1 because all four places are taken. Once job 2 is released, three are running, so the walk
// passes 1, 3 and 4 and returns 5. Job 6 waits for all of these, and 7 waits behind 6.
std::optional<std::pair<std::uint64_t, std::string>> ToolExecutionManager::firstStartable(
    const ExecutionScope& scope, const ScopeQueue& queue) const {
  bool earlierUnfinished = false;
  bool earlierSideEffect = false;
  std::size_t runningReadOnly = runningReadOnlyJobs(scope);
  for (const auto& [submission, id] : queue) {
    const auto metadata = executionMetadata_.find(id);
    const auto job = jobsByID_.find(id);
    // A finished job can still be in the queue between finishJob and releaseJob; it holds nobody
    // back.
    if (metadata == executionMetadata_.end() || job == jobsByID_.end() || isTerminal(job->second.status)) continue;
    const bool readOnly = metadata->second.capability == Capability::parallelReadOnly;
    if (job->second.status == ToolJobStatus::queued && pendingExecutions_.contains(id)) {
      // A job with side effects waits for every earlier unfinished job; a read-only one only for an
      // earlier one with side effects, and for a free place among the parallel read-only jobs.
      const bool blocked = earlierUnfinished && (!readOnly || earlierSideEffect);
      if (!blocked && (!readOnly || runningReadOnly < maximumParallelReadOnlyJobs)) {
        return std::pair<std::uint64_t, std::string>{submission, id};
      }
    }
    earlierUnfinished = true;
    if (!readOnly) earlierSideEffect = true;
    // From here on every later job of the scope waits.
    if (earlierSideEffect || runningReadOnly >= maximumParallelReadOnlyJobs) break;
  }
  return std::nullopt;
}

// Ends because each start removes the job's pending entry, so no job is picked twice. If one scope
// offers submission 7 and another 5, 5 starts first.
void ToolExecutionManager::startEligibleJobs() {
  // One start at a time, the oldest startable job of all scopes first: a start's observers may
  // cancel or release jobs, so every choice is made on the queues as they are now.
  for (;;) {
    std::optional<std::pair<std::uint64_t, std::string>> next;
    for (const auto& [scope, queue] : queues_) {
      auto candidate = firstStartable(scope, queue);
      if (candidate && (!next || candidate->first < next->first)) next = std::move(candidate);
    }
    if (!next) return;
    start(next->second);
  }
}

// Moves a queued job to running and spawns its task. The id must come from firstStartable: the
// pending entry is used without a check, and at() throws for an unknown job.
void ToolExecutionManager::start(const std::string& jobID) {
  auto pendingEntry = pendingExecutions_.extract(jobID);
  PendingExecution pending = std::move(pendingEntry.mapped());
  runningJobIDs_.insert(jobID);
  auto& job = jobsByID_.at(jobID);
  const auto now = Date::now();
  job.status = ToolJobStatus::running;
  job.startedAt = now;
  job.updatedAt = now;
  // The copy keeps the job as it was at its start, while observers of Started may already move the
  // stored one to cancelling.
  const ToolJob snapshot = job;
  persist(snapshot);
  emit(ToolJobEvent{ToolJobEvent::Started{snapshot}});

  auto bridge = std::make_shared<ToolJobEventBridge>(weak_from_this());
  kit_agent_tool::ToolExecutionContext context{
      .jobID = jobID,
      .conversationID = snapshot.conversationID,
      .turnID = snapshot.turnID,
      .isCancelled = [] { return async::isCancelled(); },
      .reportOutput = bridge->outputReporter(jobID),
      .reportProgress = bridge->progressReporter(jobID),
      .conversationProjectPathProvider = std::move(pending.conversationProjectPathProvider)};
  ToolExecutionRuntime::Operation operation = [tool = std::move(pending.tool), context = std::move(context),
                                               arguments = std::move(pending.arguments)]() {
    return runTool(tool, context, arguments);
  };
  async::spawn(runJob(weak_from_this(), runtime_, jobID, std::move(operation)));
}

// Holds the manager strongly only before and after the wait, so a long tool run does not keep it
// alive. If the manager is gone by then, the outcome is dropped.
async::Task<void> ToolExecutionManager::runJob(std::weak_ptr<ToolExecutionManager> weakSelf,
                                               std::shared_ptr<ToolExecutionRuntime> runtime, std::string jobID,
                                               ToolExecutionRuntime::Operation operation) {
  {
    auto self = weakSelf.lock();
    if (!self) co_return;
    // A job that has ended by now is not started, but its place must still be freed, or it would
    // go on counting as running.
    if (!self->isUnfinished(jobID)) {
      self->releaseJob(jobID);
      co_return;
    }
    runtime->start(jobID, std::move(operation));
    // A cancel that came before the runtime had the job may have found nothing to stop, so the
    // request is looked up now and passed on after the start.
    const auto* job = self->storedJob(jobID);
    if (!job || isTerminal(job->status) || job->status == ToolJobStatus::cancelling ||
        self->cancelRequestedJobIDs_.contains(jobID))
      runtime->cancel(jobID);
  }
  auto waiting = runtime->outcome(jobID);
  auto outcome = co_await std::move(waiting);
  auto self = weakSelf.lock();
  if (!self) co_return;
  if (!outcome) {
    // The runtime lost the job's task: end the job rather than leave its waiters hanging.
    outcome = ToolExecutionOutcome{ToolExecutionOutcome::Failed{noOutcomeMessage}};
  }
  self->handleOutcome(*outcome, jobID);
}

// Maps how the run ended to a final status. The release comes last, so the result is stored before
// the freed place is given to another job.
void ToolExecutionManager::handleOutcome(const ToolExecutionOutcome& outcome, const std::string& jobID) {
  auto* job = storedJob(jobID);
  if (!job || isTerminal(job->status)) {
    releaseJob(jobID);
    return;
  }
  // A requested cancel outranks the outcome: a tool that completes after the request still ends as
  // cancelled, and its result is dropped.
  if (job->status == ToolJobStatus::cancelling || cancelRequestedJobIDs_.contains(jobID)) {
    finishJob(jobID, errorResult(cancelledMessage), ToolJobStatus::cancelled, cancelledMessage);
  } else if (const auto* completed = outcome.as<ToolExecutionOutcome::Completed>()) {
    finishJob(jobID, completed->result, ToolJobStatus::completed, std::nullopt);
  } else if (const auto* failed = outcome.as<ToolExecutionOutcome::Failed>()) {
    finishJob(jobID, errorResult(executionFailedPrefix + failed->message), ToolJobStatus::failed, failed->message);
  } else if (const auto* cancelled = outcome.as<ToolExecutionOutcome::Cancelled>()) {
    finishJob(jobID, errorResult(cancelledMessage), ToolJobStatus::cancelled, cancelled->message);
  } else if (const auto* timedOut = outcome.as<ToolExecutionOutcome::TimedOut>()) {
    finishJob(jobID, errorResult(timedOutPrefix + timedOut->message), ToolJobStatus::timedOut, timedOut->message);
  }
  releaseJob(jobID);
}

// Gives a job its final state once: the first ending wins and later calls return without effect.
// Status and result are stored before the event, so an observer that calls waitForResult is
// answered from memory instead of joining the waiters.
void ToolExecutionManager::finishJob(const std::string& id, const ToolCallResult& result, ToolJobStatus status,
                                     std::optional<std::string> errorMessage) {
  auto* stored = storedJob(id);
  if (!stored || isTerminal(stored->status)) return;
  const auto now = Date::now();
  stored->status = status;
  stored->updatedAt = now;
  stored->completedAt = now;
  stored->errorMessage = std::move(errorMessage);
  // An observer may discard the finished job during emit, so the record and the event use a copy.
  const ToolJob job = *stored;
  resultsByID_[id] = result;
  outputTailBuffers_.erase(id);
  persist(job, result);
  switch (status) {
    case ToolJobStatus::completed:
      emit(ToolJobEvent{ToolJobEvent::Completed{id, result, job}});
      break;
    case ToolJobStatus::failed:
      emit(ToolJobEvent{ToolJobEvent::Failed{id, result, job}});
      break;
    case ToolJobStatus::cancelled:
      emit(ToolJobEvent{ToolJobEvent::Cancelled{id, result, job}});
      break;
    case ToolJobStatus::timedOut:
      emit(ToolJobEvent{ToolJobEvent::TimedOut{id, result, job}});
      break;
    default:
      break;
  }
  // The waiters leave the map before they are resumed, so each is resumed once even if one of them
  // calls back into the manager.
  auto waiting = waiters_.extract(id);
  if (!waiting.empty())
    for (const auto& waiter : waiting.mapped()) waiter.resume(std::optional<ToolCallResult>(result));
  keepFinished(id);
}

// With 512 ids held, the next one makes 513 and the oldest is dropped. Ids of discarded jobs count
// towards the limit until they reach the front.
void ToolExecutionManager::keepFinished(const std::string& id) {
  finishedOrder_.push_back(id);
  while (finishedOrder_.size() > keptFinishedJobs) {
    const std::string oldest = std::move(finishedOrder_.front());
    finishedOrder_.pop_front();
    forgetFinished(oldest);
  }
}

void ToolExecutionManager::forgetFinished(const std::string& id) {
  const auto found = jobsByID_.find(id);
  if (found == jobsByID_.end() || !isTerminal(found->second.status)) return;
  const auto key = callKey(found->second.toolCall.id, found->second.conversationID, found->second.turnID);
  // The index may name another job of the same call; that entry must stay.
  if (const auto indexed = jobIDsByCall_.find(key); indexed != jobIDsByCall_.end() && indexed->second == id)
    jobIDsByCall_.erase(indexed);
  jobsByID_.erase(found);
  resultsByID_.erase(id);
  outputTailBuffers_.erase(id);
}

// Takes the job out of the scheduling tables but leaves its status and result for queries. Scope
// and submission come from the metadata, so that entry is erased after the queue is updated. The
// start pass comes last so that it sees the freed place.
void ToolExecutionManager::releaseJob(const std::string& id) {
  if (const auto metadata = executionMetadata_.find(id); metadata != executionMetadata_.end()) {
    if (const auto queue = queues_.find(metadata->second.scope); queue != queues_.end()) {
      queue->second.erase(metadata->second.submission);
      if (queue->second.empty()) queues_.erase(queue);
    }
  }
  pendingExecutions_.erase(id);
  runningJobIDs_.erase(id);
  executionMetadata_.erase(id);
  cancelRequestedJobIDs_.erase(id);
  startEligibleJobs();
}

// MARK: Cancellation

void ToolExecutionManager::cancelJob(const std::string& id) {
  async::assertMainActor("ToolExecutionManager::cancelJob");
  auto* job = storedJob(id);
  if (!job || isTerminal(job->status)) return;
  cancelRequestedJobIDs_.insert(id);
  // A queued job has no task, so no outcome will come back for it; it is finished and released on
  // the spot.
  if (job->status == ToolJobStatus::queued) {
    finishJob(id, errorResult(cancelledMessage), ToolJobStatus::cancelled, cancelledMessage);
    releaseJob(id);
    return;
  }
  const ToolJobProgress stopping{.message = stoppingProgressMessage};
  // A started job keeps its queue place while it is stopping. handleOutcome ends and releases it
  // when the task returns, so jobs that must wait for it do not overlap with it.
  job->status = ToolJobStatus::cancelling;
  job->updatedAt = Date::now();
  job->latestProgress = stopping;
  persist(*job);
  emit(ToolJobEvent{ToolJobEvent::Progress{id, stopping, *job}});
  async::spawn(cancelOnRuntime(runtime_, id));
}

void ToolExecutionManager::cancelJobsForTurn(UUID turnID) {
  // A turn is appended only when it is new, which keeps the set and the deque in step. Each call
  // adds at most one, so dropping one is enough: turn 1025 pushes out turn 1.
  if (cancelledTurns_.insert(turnID).second) {
    cancelledTurnOrder_.push_back(turnID);
    if (cancelledTurnOrder_.size() > rememberedCancelledTurns) {
      cancelledTurns_.erase(cancelledTurnOrder_.front());
      cancelledTurnOrder_.pop_front();
    }
  }
  // The ids are collected first because cancelJob can finish and forget jobs, and erasing from the
  // map could break a running iteration.
  std::vector<std::string> ids;
  for (const auto& [id, job] : jobsByID_)
    if (job.turnID == turnID) ids.push_back(id);
  for (const auto& id : ids) cancelJob(id);
}

void ToolExecutionManager::cancelJobsForConversation(UUID conversationID) {
  std::vector<std::string> ids;
  for (const auto& [id, job] : jobsByID_)
    if (job.conversationID == conversationID) ids.push_back(id);
  for (const auto& id : ids) cancelJob(id);
}

// MARK: Waiting and queries

async::Task<std::optional<kit_agent_tool::ToolCallResult>> ToolExecutionManager::waitForResult(std::string jobID) {
  auto self = shared_from_this();
  if (auto found = resultsByID_.find(jobID); found != resultsByID_.end()) co_return found->second;
  const auto* job = storedJob(jobID);
  if (job && !isTerminal(job->status)) {
    auto enqueue = [this, &jobID](ResultWaiter waiter) { waiters_[jobID].push_back(std::move(waiter)); };
    auto suspension = async::withContinuation<std::optional<ToolCallResult>>(enqueue);
    co_return co_await suspension;
  }
  // Also reached by a job that is finished in memory but has no result there; without a store the
  // answer is none.
  auto store = jobRecordStore_;
  if (!store) co_return std::nullopt;
  auto lookup = storedResult(std::move(store), std::move(jobID));
  co_return co_await std::move(lookup);
}

void ToolExecutionManager::discardFinishedJob(const std::string& toolCallID, UUID conversationID,
                                              std::optional<UUID> turnID) {
  const ToolJob* job = findJob(toolCallID, conversationID, turnID);
  if (!job || !isTerminal(job->status)) return;
  const std::string id = job->id;
  jobsByID_.erase(id);
  resultsByID_.erase(id);
  outputTailBuffers_.erase(id);
  // Another job of the same call (one restored beside it) becomes the call's job.
  const auto key = callKey(toolCallID, conversationID, turnID);
  // A stale entry would keep addJob from indexing the call's next job, since addJob does not
  // overwrite.
  jobIDsByCall_.erase(key);
  for (const auto& [otherID, other] : jobsByID_)
    if (callKey(other.toolCall.id, other.conversationID, other.turnID) == key) {
      jobIDsByCall_.emplace(key, otherID);
      break;
    }
}

std::optional<ToolJob> ToolExecutionManager::job(const std::string& id) const {
  auto found = jobsByID_.find(id);
  if (found == jobsByID_.end()) return std::nullopt;
  return found->second;
}

std::vector<ToolJob> ToolExecutionManager::jobsForTurn(UUID turnID) const {
  std::vector<ToolJob> jobs;
  for (const auto& [id, job] : jobsByID_)
    if (job.turnID == turnID) jobs.push_back(job);
  return sortedByCreation(std::move(jobs));
}

std::optional<ToolJob> ToolExecutionManager::job(const std::string& toolCallID, UUID conversationID,
                                                 std::optional<UUID> turnID) const {
  const ToolJob* found = findJob(toolCallID, conversationID, turnID);
  if (!found) return std::nullopt;
  return *found;
}

std::vector<ToolJob> ToolExecutionManager::jobsForConversation(UUID conversationID) const {
  std::vector<ToolJob> jobs;
  for (const auto& [id, job] : jobsByID_)
    if (job.conversationID == conversationID) jobs.push_back(job);
  // Ids break ties, because the hash map's order would otherwise decide between jobs created at
  // the same moment.
  std::sort(jobs.begin(), jobs.end(), [](const ToolJob& a, const ToolJob& b) {
    if (a.createdAt != b.createdAt) return a.createdAt < b.createdAt;
    return a.id < b.id;
  });
  return jobs;
}

// Conversation C, no turn and call a give C|nil|a. The UUID texts come first and contain no bar,
// so a bar inside the call id cannot make two different keys equal.
std::string ToolExecutionManager::callKey(const std::string& toolCallID, UUID conversationID,
                                          const std::optional<UUID>& turnID) {
  return conversationID.uuidString() + "|" + (turnID ? turnID->uuidString() : std::string("nil")) + "|" + toolCallID;
}

// An existing index entry is left alone: the first job of a call stays its job, and a second one
// is found by id.
void ToolExecutionManager::addJob(const ToolJob& job) {
  jobsByID_[job.id] = job;
  jobIDsByCall_.try_emplace(callKey(job.toolCall.id, job.conversationID, job.turnID), job.id);
}

// The pointer stays valid while the map gains jobs, until this job is erased, so callers copy what
// they need beyond that.
const ToolJob* ToolExecutionManager::findJob(const std::string& toolCallID, UUID conversationID,
                                             std::optional<UUID> turnID) const {
  auto indexed = jobIDsByCall_.find(callKey(toolCallID, conversationID, turnID));
  if (indexed == jobIDsByCall_.end()) return nullptr;
  auto found = jobsByID_.find(indexed->second);
  return found == jobsByID_.end() ? nullptr : &found->second;
}

ToolJob* ToolExecutionManager::storedJob(const std::string& id) {
  auto found = jobsByID_.find(id);
  return found == jobsByID_.end() ? nullptr : &found->second;
}

}  // namespace kivo::tool_job_scheduler
