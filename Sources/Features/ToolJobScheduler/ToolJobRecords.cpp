// Keeping the job store in step with the jobs: chained record writes, the drain at shutdown, and
// bringing back the previous run's jobs.

#include <deque>
#include <future>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Platform/Async/MainActor.hpp"
#include "ProviderToolManager/ToolJobLifecycle.hpp"
#include "ProviderToolManager/ToolJobRecordStore.hpp"
#include "ToolJobScheduler/ToolExecutionManager.hpp"

namespace kivo::tool_job_scheduler {

namespace async = platform::async;
using platform::foundation::Date;
using provider_tool_manager::isTerminal;
using provider_tool_manager::ToolJobRecord;
using provider_tool_manager::ToolJobRecordStore;
using provider_tool_manager::ToolJobStatus;

// The records waiting for the store, in the order their jobs first changed; a job's later change
// replaces its waiting record in place. Shared between the main actor and the writes.
class PendingRecordWrites {
 public:
  // True when the job had no waiting record (a new write is needed for it).
  bool put(ToolJobRecord record) {
    std::lock_guard lock(mutex_);
    // try_emplace copies the id as the key before the record is moved in, so order_ takes it from
    // slot->first and not from the moved-from record. Changes to jobs A, B and A again leave the
    // order A, B with A's newer record, and the third call returns false.
    auto [slot, inserted] = newest_.try_emplace(record.id);
    slot->second = std::move(record);
    if (inserted) order_.push_back(slot->first);
    return inserted;
  }

  // Takes the oldest waiting record out of both containers. From then on the job counts as not
  // waiting, so its next change joins the end of the queue and asks for a new write.
  std::optional<ToolJobRecord> takeNext() {
    std::lock_guard lock(mutex_);
    if (order_.empty()) return std::nullopt;
    auto entry = newest_.extract(order_.front());
    order_.pop_front();
    return std::move(entry.mapped());
  }

 private:
  std::mutex mutex_;
  std::deque<std::string> order_;
  std::unordered_map<std::string, ToolJobRecord> newest_;
};

namespace {

// The job's output as its record keeps it: its last bytes, with a character cut at the front read as
// U+FFFD. A job's output is valid text already, so only an output over the cap is cut.
std::string recordedOutput(const std::string& output) {
  if (output.size() <= ToolJobRecordStore::maximumOutputTailBytes) return output;
  return ToolJobRecordStore::outputTail(output);
}

// Waits for the previous write, then saves the oldest waiting record: writes land one at a time, in
// the order the jobs changed.
async::Task<void> writeAfter(async::TaskHandle<void> previous, std::shared_ptr<ToolJobRecordStore> store,
                             std::shared_ptr<PendingRecordWrites> pending) {
  // The handle is invalid for the first write. An earlier write's failure is swallowed here, so
  // that it does not stop the ones chained behind it.
  if (previous.valid()) {
    try {
      auto landed = previous.value();
      co_await landed;
    } catch (...) {
    }
  }
  // The record is taken only after the earlier write has ended, so changes made in the meantime
  // still merge into it.
  auto record = pending->takeNext();
  if (!record) co_return;
  auto save = store->save(std::move(*record));
  co_await std::move(save);
}

// Sets the promise whether the last write succeeded or threw, since shutdown() blocks on it and
// would otherwise never return.
async::Task<void> signalAfter(async::TaskHandle<void> previous, std::shared_ptr<std::promise<void>> done) {
  try {
    auto landed = previous.value();
    co_await landed;
  } catch (...) {
  }
  done->set_value();
}

}  // namespace

void ToolExecutionManager::persist(const ToolJob& job, const std::optional<ToolCallResult>& result) {
  if (!jobRecordStore_ || isShuttingDown_) return;
  // Calls without a result, such as those for output and progress, fall back to the known one, so
  // that a newer record does not lose it.
  std::optional<ToolCallResult> storedResult = result;
  if (!storedResult)
    if (auto known = resultsByID_.find(job.id); known != resultsByID_.end()) storedResult = known->second;
  ToolJobRecord record{.id = job.id,
                       .toolCallID = job.toolCall.id,
                       .conversationID = job.conversationID,
                       .turnID = job.turnID,
                       .toolName = job.toolCall.name,
                       .argumentsJSON = job.toolCall.arguments,
                       .argumentsHash = ToolJobRecord::argumentsHashFor(job.toolCall.arguments),
                       .status = job.status,
                       .createdAt = job.createdAt,
                       .startedAt = job.startedAt,
                       .updatedAt = job.updatedAt,
                       .latestOutput = recordedOutput(job.latestOutput),
                       .outputByteCount = job.outputByteCount,
                       .processID = std::nullopt,
                       .cancelRequested = cancelRequestedJobIDs_.contains(job.id),
                       .completedAt = job.completedAt,
                       .result = std::move(storedResult),
                       .errorMessage = job.errorMessage};
  // A new write is chained only when the job had no waiting record; otherwise the write already
  // queued picks up this newer one. persistenceTask_ is the tail of the chain, and a write carries
  // the store and queue it was made for.
  if (pendingRecordWrites_->put(std::move(record)))
    persistenceTask_ =
        async::spawnOn(recordWriter_, writeAfter(persistenceTask_, jobRecordStore_, pendingRecordWrites_));
}

void ToolExecutionManager::shutdown() {
  // Set before the tail is read, so a later persist() adds nothing behind the write waited for.
  isShuttingDown_ = true;
  if (!persistenceTask_.valid()) return;
  // The promise is shared with the coroutine, so it lives until both sides are done with it. The
  // wait blocks the calling thread, and the signal runs on recordWriter_ like the writes it
  // follows.
  auto done = std::make_shared<std::promise<void>>();
  auto landed = done->get_future();
  async::spawnOn(recordWriter_, signalAfter(persistenceTask_, done));
  landed.wait();
}

void ToolExecutionManager::setJobRecordStore(std::shared_ptr<ToolJobRecordStore> store) {
  async::assertMainActor("ToolExecutionManager::setJobRecordStore");
  // Writes already queued hold the old store and the old queue, so they still finish there. With a
  // null store, persist() does nothing and no jobs are brought back.
  jobRecordStore_ = std::move(store);
  // Records still waiting belong to the store they were made for.
  pendingRecordWrites_ = std::make_shared<PendingRecordWrites>();
  if (jobRecordStore_) async::spawn(restoreFromStore(weak_from_this(), jobRecordStore_));
}

// Holds the manager weakly during the read, so a slow store does not keep it alive; if it is gone
// by then, the records are dropped.
async::Task<void> ToolExecutionManager::restoreFromStore(std::weak_ptr<ToolExecutionManager> weakSelf,
                                                         std::shared_ptr<ToolJobRecordStore> store) {
  auto reading = store->allRecords();
  auto records = co_await std::move(reading);
  if (auto self = weakSelf.lock()) self->restore(std::move(records));
}

async::Task<std::optional<kit_agent_tool::ToolCallResult>> ToolExecutionManager::storedResult(
    std::shared_ptr<ToolJobRecordStore> store, std::string jobID) {
  auto reading = store->record(std::move(jobID));
  auto record = co_await std::move(reading);
  if (!record) co_return std::nullopt;
  co_return record->result;
}

void ToolExecutionManager::restore(std::vector<ToolJobRecord> records) {
  async::assertMainActor("ToolExecutionManager::restore");
  std::vector<ToolJob> restored;
  for (auto& record : records) {
    // A job already known, for instance one added while the store was being read, wins over its
    // record.
    if (jobsByID_.contains(record.id)) continue;
    ToolCall call{.id = record.toolCallID.value_or(record.id),
                  .name = record.toolName,
                  .arguments = record.argumentsJSON,
                  .authorizationState = kit_agent_tool::ToolCallAuthorizationState::pendingAuthorization};
    // A job that had ended comes back as recorded, without a new write, and is announced with the
    // others in one event at the end.
    if (isTerminal(record.status)) {
      ToolJob job{.id = record.id,
                  .conversationID = record.conversationID,
                  .turnID = record.turnID,
                  .toolCall = std::move(call),
                  .status = record.status,
                  .createdAt = record.createdAt,
                  .startedAt = record.startedAt,
                  .updatedAt = record.updatedAt,
                  .completedAt = record.completedAt,
                  .latestOutput = record.latestOutput,
                  .outputByteCount = record.outputByteCount,
                  .errorMessage = record.errorMessage};
      addJob(job);
      if (record.result) resultsByID_[job.id] = *record.result;
      restored.push_back(job);
      keepFinished(job.id);
      continue;
    }
    // A job that had not ended is turned into a failed one, with restartMessage as both its error
    // and its result. Its output, creation and start times stay, and one `now` serves as
    // updatedAt, completedAt and executedAt.
    const auto now = Date::now();
    const ToolCallResult result{.content = restartMessage, .isError = true, .executedAt = now};
    ToolJob job{.id = record.id,
                .conversationID = record.conversationID,
                .turnID = record.turnID,
                .toolCall = std::move(call),
                .status = ToolJobStatus::failed,
                .createdAt = record.createdAt,
                .startedAt = record.startedAt,
                .updatedAt = now,
                .completedAt = now,
                .latestOutput = record.latestOutput,
                .outputByteCount = record.outputByteCount,
                .errorMessage = std::string(restartMessage)};
    addJob(job);
    resultsByID_[job.id] = result;
    // Written back as failed, so the next restore finds it ended. Created goes out before Failed,
    // so observers know the job when its failure arrives.
    persist(job, result);
    emit(ToolJobEvent{ToolJobEvent::Created{job}});
    emit(ToolJobEvent{ToolJobEvent::Failed{job.id, result, job}});
    keepFinished(job.id);
  }
  // With one ended and one unfinished record, in either order, observers see Created and Failed
  // for the unfinished job first, then Restored with the ended one.
  if (!restored.empty()) emit(ToolJobEvent{ToolJobEvent::Restored{std::move(restored)}});
}

}  // namespace kivo::tool_job_scheduler
