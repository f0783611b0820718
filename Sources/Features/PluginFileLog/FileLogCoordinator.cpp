/*
 * Mirrors the process log into files by polling a record reader on a timer, and prunes, rotates
 * and packs those files. Mutable state belongs to one serial queue, where methods named OnQueue
 * run; periodic reads go to a second queue and post their records back, so a slow read does not
 * hold up the first. Records pass from the reader through ingest, which drops repeats, to flush,
 * which writes them by date. A failed open, write or sync switches file logging off until the next
 * start. stop() blocks until the last records are handled and the file is closed.
 */
#include "PluginFileLog/FileLogCoordinator.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <mutex>
#include <system_error>

#include "Platform/Async/SerialExecutor.hpp"
#include "Platform/Async/WorkerPool.hpp"
#include "Platform/Foundation/Calendar.hpp"
#include "Platform/Foundation/WriteAll.hpp"
#include "Platform/Log/LogStore.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "Platform/Paths/StandardDirectories.hpp"
#include "PluginFileLog/DiagnosticsArchiveBuilder.hpp"
#include "PluginFileLog/FileLogPlugin.hpp"
#include "PluginFileLog/LogFileDirectory.hpp"
#include "ProviderStorage/MainBundle.hpp"

namespace kivo::plugin_file_log {

namespace fs = std::filesystem;
namespace async = platform::async;
using platform::foundation::Date;

namespace {

// Infinities compare below and above any finite date: as a watermark the first rejects nothing, as
// a cutoff the second holds nothing back.
constexpr Date distantPast = Date::fromTimeIntervalSinceReferenceDate(-std::numeric_limits<double>::infinity());
constexpr Date distantFuture = Date::fromTimeIntervalSinceReferenceDate(std::numeric_limits<double>::infinity());
constexpr std::size_t maxSeenRecordKeys = 20'000;

// Records of other libraries the program links that are mirrored too.
constexpr const char* languageModelKitSubsystem = "com.kit.llm";

// Guards storedDirectory(), which callers may set or read from any thread, outside the
// coordinator's queue.
std::mutex& storageDirectoryMutex() {
  static std::mutex mutex;
  return mutex;
}

std::optional<fs::path>& storedDirectory() {
  static std::optional<fs::path> directory;
  return directory;
}

}  // namespace

// Fills in what the caller left out. The other methods use the queues, reader, clock and bundle
// without checking them, so instances need to come from here or have these set.
std::shared_ptr<FileLogCoordinator> FileLogCoordinator::make(Configuration configuration) {
  if (!configuration.queue) {
    configuration.queue = async::SerialExecutor::make("com.vorlane.kivo.file-log", async::WorkPriority::utility);
  }
  if (!configuration.pollQueue) {
    configuration.pollQueue =
        async::SerialExecutor::make("com.vorlane.kivo.file-log.poll", async::WorkPriority::utility);
  }
  if (!configuration.logRecordReader) configuration.logRecordReader = &FileLogCoordinator::readProcessLog;
  if (!configuration.clock) configuration.clock = &Date::now;
  if (!configuration.bundle) {
    configuration.bundle = BundleFacts{provider_storage::mainBundle().shortVersion, std::nullopt};
  }
  return std::make_shared<FileLogCoordinator>(std::move(configuration));
}

const std::shared_ptr<FileLogCoordinator>& FileLogCoordinator::shared() {
  // Never destroyed: the plugin may stop it from any shutdown path.
  static const auto* instance = [] {
    // The store starts taking the log's records now, well before the first read.
    (void)platform::log::LogStore::shared();
    return new std::shared_ptr<FileLogCoordinator>(make({}));
  }();
  return *instance;
}

void FileLogCoordinator::setStorageDirectory(std::optional<fs::path> directory) {
  std::lock_guard lock(storageDirectoryMutex());
  storedDirectory() = std::move(directory);
}

// Returns a copy, so the caller needs no lock to use it.
std::optional<fs::path> FileLogCoordinator::storageDirectory() {
  std::lock_guard lock(storageDirectoryMutex());
  return storedDirectory();
}

// An empty list means nothing was logged; this reader never gives nullopt, which stands for a
// failed read.
std::optional<std::vector<LogRecord>> FileLogCoordinator::readProcessLog(const std::string& subsystem, Date since) {
  const auto entries =
      platform::log::LogStore::shared().entries(since.timePoint(), {subsystem, languageModelKitSubsystem});
  std::vector<LogRecord> records;
  records.reserve(entries.size());
  for (const auto& entry : entries) records.push_back(logRecord(entry));
  return records;
}

FileLogCoordinator::FileLogCoordinator(Configuration configuration)
    : configuration_(std::move(configuration)), lastPolledDate_(distantPast), persistedHighWatermark_(distantPast) {}

FileLogCoordinator::~FileLogCoordinator() {
  // Closes the descriptor without flushing: records still pending reach the file through stop(),
  // not through destruction.
  if (currentFileHandle_ >= 0) ::close(currentFileHandle_);
}

// An explicit override wins over the process-wide directory, which wins over the default below the
// application support folder or, lacking that, the temporary one.
fs::path FileLogCoordinator::logDirectory() const {
  if (configuration_.directoryOverride) return *configuration_.directoryOverride;
  if (auto directory = storageDirectory()) return *directory;
  const fs::path base = platform::paths::applicationSupportDirectory().value_or(platform::paths::temporaryDirectory());
  return base / provider_storage::mainBundle().identifier.value_or("com.vorlane.kivo") / FileLogPlugin::pluginID;
}

void FileLogCoordinator::start() {
  // The weak reference lets the coordinator be destroyed while the start is still queued.
  configuration_.queue->post([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->startOnQueue();
  });
}

void FileLogCoordinator::stop() {
  if (configuration_.queue->isCurrent()) return;  // it would wait for itself
  std::binary_semaphore done(0);
  // Holds a strong reference, since a stop that never ran would leave the caller waiting for good.
  // `done` may live on the caller's stack because the caller does not return before it is
  // released.
  configuration_.queue->post([self = shared_from_this(), &done] { self->stopOnQueue(&done); });
  done.acquire();
}

async::Task<provider_diagnostics::DiagnosticsArchive> FileLogCoordinator::makeDiagnosticsArchive() {
  // Runs on the coordinator's queue, so no flush, rotation or pruning of its own happens while the
  // files are being copied.
  auto build = [self = shared_from_this()] { return self->buildArchiveOnQueue(); };
  co_return co_await async::performOn(configuration_.queue, std::move(build));
}

void FileLogCoordinator::startOnQueue() {
  // A start that arrives while a stop awaits its read is ignored, so it cannot reset state the
  // stop still needs.
  if (isRunning_ || isStopping_) return;
  isRunning_ = true;
  isFileLoggingDisabled_ = false;
  // Reaches back one second to catch records logged just before the start: at 12:00:05 the first
  // read asks from 12:00:04.
  lastPolledDate_ = configuration_.clock() - 1.0;
  pendingRecords_.clear();
  seenRecordKeys_.clear();
  seenRecordKeyOrder_.clear();
  persistedHighWatermark_ = distantPast;
  // Old files go before the new one is opened, so the new one is not yet counted in the size
  // check.
  pruneByAge();
  pruneBySize();
  openNewFile();
  armTimer();
}

void FileLogCoordinator::armTimer() {
  // A callback may already be queued when its timer is cancelled. It then finds a newer number,
  // say 4 where it was armed with 3, and does nothing.
  const std::uint64_t generation = ++timerGeneration_;
  pollTimer_ = configuration_.queue->postAfter(configuration_.pollInterval, [weak = weak_from_this(), generation] {
    auto self = weak.lock();
    if (!self || self->timerGeneration_ != generation) return;
    // Armed before the tick, so the next interval counts from now.
    self->armTimer();
    self->tickOnQueue();
  });
}

void FileLogCoordinator::cancelTimer() {
  ++timerGeneration_;
  if (pollTimer_) pollTimer_->cancel();
  pollTimer_.reset();
}

void FileLogCoordinator::tickOnQueue() {
  // At most one polling read is under way; ticks that fall due meanwhile are skipped instead of
  // piling up.
  if (!isRunning_ || isFileLoggingDisabled_ || pollInFlight_) return;
  pollInFlight_ = true;
  const Date since = lastPolledDate_;
  // Taken before the read and used as its cutoff: records dated later wait for a later flush,
  // where they can be sorted among others of their time.
  const Date tickTime = configuration_.clock();
  // The reader and its arguments are captured as copies, so the poll queue does not touch the
  // coordinator's state.
  configuration_.pollQueue->post([reader = configuration_.logRecordReader, subsystem = configuration_.subsystem,
                                  queue = configuration_.queue, weak = weak_from_this(), since, tickTime] {
    auto records = reader(subsystem, since);
    queue->post([weak, records = std::move(records), tickTime]() mutable {
      if (auto self = weak.lock()) self->readCompletedOnQueue(std::move(records), tickTime);
    });
  });
}

void FileLogCoordinator::readCompletedOnQueue(std::optional<std::vector<LogRecord>> records, Date tickTime) {
  // Cleared before any early return, or no later tick would read again.
  pollInFlight_ = false;
  if (isStopping_) {
    // No tick follows a stop, so nothing is held back for a later one.
    if (records && fileLoggingEnabled()) ingest(std::move(*records), distantFuture);
    finishStopOnQueue();
    return;
  }
  // After a failed read lastPolledDate_ is unchanged, so the next tick asks for the same span
  // again.
  if (!isRunning_ || !fileLoggingEnabled() || !records) return;
  // Syncing and the size check are needed only when records were due. Either the write or the sync
  // may have disabled logging, hence the test before rotation.
  if (ingest(std::move(*records), tickTime)) {
    synchronize();
    if (fileLoggingEnabled()) checkRotation();
  }
}

void FileLogCoordinator::stopOnQueue(std::binary_semaphore* done) {
  // Also the way out when logging has disabled itself, which clears isRunning_ and closes the
  // file.
  if (!isRunning_) {
    done->release();
    return;
  }
  stopWaitSemaphore_ = done;
  isRunning_ = false;
  cancelTimer();
  if (pollInFlight_) {
    isStopping_ = true;  // the read's completion finishes the stop
  } else {
    finishStopOnQueue();
  }
}

// Order matters: a last read picks up what was logged since the previous one, flush writes it,
// closeFile syncs it, and only then is the waiting caller let go.
void FileLogCoordinator::finishStopOnQueue() {
  isStopping_ = false;
  if (fileLoggingEnabled()) readAndIngestEverything();
  flush(distantFuture);
  closeFile();
  // The pointer is cleared first, since the semaphore may be gone as soon as the caller wakes.
  if (auto* done = std::exchange(stopWaitSemaphore_, nullptr)) done->release();
}

void FileLogCoordinator::readAndIngestEverything() {
  if (auto records = configuration_.logRecordReader(configuration_.subsystem, lastPolledDate_)) {
    ingest(std::move(*records), distantFuture);
  }
}

// Queues new records and writes those dated up to `cutoff`; the result tells whether any were due.
// Reads may overlap, so repeats are recognised by date and key.
bool FileLogCoordinator::ingest(std::vector<LogRecord> records, Date cutoff) {
  std::optional<Date> newest;
  for (const LogRecord& record : records)
    if (!newest || record.date > *newest) newest = record.date;
  if (newest && *newest > lastPolledDate_) lastPolledDate_ = *newest;

  // The watermark from before this batch is used, so records within one batch may come in any
  // order. With it at 10, a record of 9 is dropped, one of 10 is dropped if its key is known and
  // kept if not, and one of 11 is kept.
  const Date watermark = persistedHighWatermark_;
  for (LogRecord& record : records) {
    if (record.date < watermark || seenRecordKeys_.contains(record.key)) continue;
    seenRecordKeys_.insert(record.key);
    seenRecordKeyOrder_.emplace_back(record.date, record.key);
    // Moved last, as the key is still read by the two lines above.
    pendingRecords_.push_back(std::move(record));
  }
  if (newest && *newest > persistedHighWatermark_) persistedHighWatermark_ = *newest;
  // A record dated before the watermark is passed over by its date: its key is of no more use.
  std::erase_if(seenRecordKeyOrder_, [this](const std::pair<Date, std::string>& seen) {
    if (seen.first >= persistedHighWatermark_) return false;
    seenRecordKeys_.erase(seen.second);
    return true;
  });
  // What remains shares the newest date, so this cap matters when very many records carry one
  // timestamp. With 20,003 keys the three that entered first are forgotten.
  while (seenRecordKeyOrder_.size() > maxSeenRecordKeys) {
    seenRecordKeys_.erase(seenRecordKeyOrder_.front().second);
    seenRecordKeyOrder_.pop_front();
  }
  return flush(cutoff);
}

bool FileLogCoordinator::flush(Date cutoff) {
  // Stable, so records with equal dates keep their order of arrival. The search below relies on
  // this sorting.
  std::stable_sort(pendingRecords_.begin(), pendingRecords_.end(),
                   [](const LogRecord& a, const LogRecord& b) { return a.date < b.date; });
  // Splits due from later records: with a cutoff of 10, dates 9 and 10 are due and 11 stays
  // pending.
  const auto firstLater = std::partition_point(pendingRecords_.begin(), pendingRecords_.end(),
                                               [cutoff](const LogRecord& record) { return record.date <= cutoff; });
  const bool hadDue = firstLater != pendingRecords_.begin();
  if (hadDue && currentFileHandle_ >= 0 && fileLoggingEnabled()) {
    std::string batch;
    for (auto it = pendingRecords_.begin(); it != firstLater; ++it) batch += it->line;
    if (platform::foundation::writeAll(currentFileHandle_, batch) != 0) disableFileLogging();
  }
  // Due records leave the list even if no file is open or the write failed, so it does not keep
  // growing while logging is off.
  pendingRecords_.erase(pendingRecords_.begin(), firstLater);
  return hadDue;
}

void FileLogCoordinator::checkRotation() {
  if (!currentFilePath_) return;
  struct stat attributes {};
  if (::stat(currentFilePath_->c_str(), &attributes) != 0) return;
  // Checked after a batch is written, so a file may exceed the maximum by part of its last batch.
  if (attributes.st_size > configuration_.maxFileSize) {
    // Opened before pruning, so that pruneBySize counts the new file and is given its path as the
    // current one.
    openNewFile();
    pruneBySize();
  }
}

void FileLogCoordinator::pruneByAge() {
  const auto cutoff =
      platform::foundation::Calendar::current().addingDays(configuration_.clock(), -configuration_.maxRetentionDays);
  // Without a cutoff date nothing is removed.
  if (!cutoff) return;
  std::error_code ignored;
  for (const fs::path& file :
       filesPastRetention(listLogFiles(logDirectory()), *cutoff, currentFilePath_.value_or(fs::path()))) {
    fs::remove(file, ignored);
  }
}

void FileLogCoordinator::pruneBySize() {
  std::error_code ignored;
  for (const fs::path& file : filesOverSizeLimit(listLogFiles(logDirectory()), configuration_.maxDirectorySize,
                                                 currentFilePath_.value_or(fs::path()))) {
    // A file that cannot be removed is left, and the loop goes on with the others.
    fs::remove(file, ignored);
  }
}

void FileLogCoordinator::openNewFile() {
  closeFile();
  // Tested after closeFile, whose sync or close may just have failed and disabled logging.
  if (!fileLoggingEnabled()) return;
  const fs::path directory = logDirectory();
  std::error_code error;
  platform::paths::createDirectories(directory, error);
  if (error) {
    disableFileLogging();
    return;
  }
  const Date now = configuration_.clock();
  const fs::path path = directory / logFileName(now, ::getpid());
  // Two files opened within one second share a name: the second start appends to the first.
  const int handle = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  // Besides the usual failures, O_NOFOLLOW brings a symbolic link under this name here, so its
  // target is not written to.
  if (handle < 0) {
    disableFileLogging();
    return;
  }
  // Recorded before the header is written, so that a failed write finds the handle and closes it.
  currentFileHandle_ = handle;
  currentFilePath_ = path;
  if (platform::foundation::writeAll(handle, logFileHeader(*configuration_.bundle, now)) != 0) disableFileLogging();
}

void FileLogCoordinator::synchronize() {
  if (currentFileHandle_ < 0 || !fileLoggingEnabled()) return;
  if (::fsync(currentFileHandle_) != 0) disableFileLogging();
}

void FileLogCoordinator::closeFile() {
  if (currentFileHandle_ < 0) return;
  // Taken out of the member first: if disabling follows below, it sees -1 and does not close the
  // descriptor again. close runs even when fsync failed.
  const int handle = std::exchange(currentFileHandle_, -1);
  currentFilePath_.reset();
  const bool synchronized = ::fsync(handle) == 0;
  const bool closed = ::close(handle) == 0;
  if (!synchronized || !closed) disableFileLogging();
}

// Gives up on writing files without throwing. The early return makes repeated calls harmless, and
// startOnQueue is what clears the flag.
void FileLogCoordinator::disableFileLogging() {
  if (isFileLoggingDisabled_) return;
  isFileLoggingDisabled_ = true;
  isRunning_ = false;
  cancelTimer();
  currentFilePath_.reset();
  if (currentFileHandle_ >= 0) ::close(std::exchange(currentFileHandle_, -1));
}

provider_diagnostics::DiagnosticsArchive FileLogCoordinator::buildArchiveOnQueue() {
  // The read runs directly on this queue, so what was logged up to now gets into the archive. A
  // poll in flight may deliver the same records later; ingest then drops them.
  if (isRunning_ && fileLoggingEnabled()) readAndIngestEverything();
  flush(distantFuture);
  synchronize();
  // Reached even when logging is stopped or disabled, so files from earlier runs can still be
  // exported.
  return buildDiagnosticsArchive(logDirectory(), *configuration_.bundle, configuration_.clock(),
                                 platform::paths::temporaryDirectory());
}

}  // namespace kivo::plugin_file_log
