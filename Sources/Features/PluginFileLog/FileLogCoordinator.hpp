#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <utility>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <semaphore>
#include <string>
#include <unordered_set>
#include <vector>

#include "KivoLoggingKit/SuperLog.hpp"
#include "Platform/Async/Executor.hpp"
#include "Platform/Foundation/Date.hpp"
#include "PluginFileLog/FileLogFormat.hpp"
#include "ProviderDiagnostics/DiagnosticsProviding.hpp"

namespace kivo::plugin_file_log {

// Mirrors the program's own log into plain-text files: every poll interval it reads what the
// process logged under its subsystems since the last read, writes one line per entry (each entry
// once) to the current file, and starts a new file once the current one has grown beyond the size
// limit. At start, files older than the retention are deleted, and the directory is kept at or
// below its size limit by deleting the oldest files (never the one being written).
//
// All state and file work belong to one serial executor (`queue`); reads of the log run on a
// second one. The coordinator reports none of its own failures: a file failure switches file
// logging off until the next start. Log files are private to the user (directory 0700, files 0600)
// and hold the log's texts as rendered, private arguments redacted.
class FileLogCoordinator final : public provider_diagnostics::DiagnosticsProviding,
                                 public logging_kit::SuperLog<FileLogCoordinator>,
                                 public std::enable_shared_from_this<FileLogCoordinator> {
 public:
  static std::string emoji() { return "📝"; }

  // The entries logged under a subsystem root at or after a date, in any order; none when the log
  // cannot be read.
  using LogRecordReader = std::function<std::optional<std::vector<LogRecord>>(const std::string& subsystem,
                                                                              platform::foundation::Date since)>;

  struct Configuration {
    std::string subsystem = "com.vorlane.kivo";
    std::optional<std::filesystem::path> directoryOverride;
    std::int64_t maxFileSize = 5'242'880;
    std::int64_t maxDirectorySize = 52'428'800;
    std::int64_t maxRetentionDays = 7;
    std::chrono::nanoseconds pollInterval = std::chrono::seconds(15);
    platform::async::ExecutorPtr queue;                 // default: serial, "com.vorlane.kivo.file-log", utility
    platform::async::ExecutorPtr pollQueue;             // default: serial, "com.vorlane.kivo.file-log.poll", utility
    LogRecordReader logRecordReader;                    // default: readProcessLog
    std::function<platform::foundation::Date()> clock;  // default: the current time
    std::optional<BundleFacts> bundle;                  // default: the program's own
  };

  static std::shared_ptr<FileLogCoordinator> make(Configuration configuration);
  // The process-wide coordinator, with the default configuration.
  static const std::shared_ptr<FileLogCoordinator>& shared();

  // Where the file-log plugin put its directory; read and set from any thread.
  static void setStorageDirectory(std::optional<std::filesystem::path> directory);
  static std::optional<std::filesystem::path> storageDirectory();

  // The entries of the process's log store under `subsystem` or "com.kit.llm" (each or a dotted
  // continuation) since `since`, as records.
  static std::optional<std::vector<LogRecord>> readProcessLog(const std::string& subsystem,
                                                              platform::foundation::Date since);

  // Returns at once; the start runs on the queue. Nothing happens while running or stopping.
  void start();
  // Blocks until what was still to be written is written, the file closed and the coordinator
  // stopped; returns at once when it is not running. Never call it on the queue.
  void stop();

  // The override, else the plugin's storage directory, else Application Support / bundle id /
  // "com.vorlane.kivo.plugin.file-log"; evaluated at every call.
  std::filesystem::path logDirectory() const override;
  // Writes what is pending, then packs the log files with a manifest into a zip in the private
  // temporary directory (DiagnosticsArchiveBuilder.hpp), on the queue.
  platform::async::Task<provider_diagnostics::DiagnosticsArchive> makeDiagnosticsArchive() override;

  // How many keys of read records are kept to pass over a record read again; on the queue.
  std::size_t seenRecordKeyCount() const noexcept { return seenRecordKeys_.size(); }

  explicit FileLogCoordinator(Configuration configuration);
  ~FileLogCoordinator() override;

 private:
  using Date = platform::foundation::Date;

  void startOnQueue();
  void tickOnQueue();
  void readCompletedOnQueue(std::optional<std::vector<LogRecord>> records, Date tickTime);
  void stopOnQueue(std::binary_semaphore* done);
  void finishStopOnQueue();
  void armTimer();
  void cancelTimer();
  bool ingest(std::vector<LogRecord> records, Date cutoff);
  bool flush(Date cutoff);
  void checkRotation();
  void pruneByAge();
  void pruneBySize();
  void openNewFile();
  void synchronize();
  void closeFile();
  void disableFileLogging();
  bool fileLoggingEnabled() const { return !isFileLoggingDisabled_; }
  void readAndIngestEverything();
  provider_diagnostics::DiagnosticsArchive buildArchiveOnQueue();

  const Configuration configuration_;

  // Only on the queue.
  int currentFileHandle_ = -1;
  std::optional<std::filesystem::path> currentFilePath_;
  bool isRunning_ = false;
  bool isFileLoggingDisabled_ = false;
  Date lastPolledDate_;
  std::shared_ptr<platform::async::TimerToken> pollTimer_;
  std::vector<LogRecord> pendingRecords_;
  // The keys of the records read that a later read can hand over again: those dated at or after
  // the newest date read (older ones are passed over by their date), with their dates, as read.
  std::unordered_set<std::string> seenRecordKeys_;
  std::deque<std::pair<Date, std::string>> seenRecordKeyOrder_;
  Date persistedHighWatermark_;
  bool pollInFlight_ = false;
  bool isStopping_ = false;
  std::binary_semaphore* stopWaitSemaphore_ = nullptr;
  std::uint64_t timerGeneration_ = 0;  // a fired timer of an older generation does nothing
};

}  // namespace kivo::plugin_file_log
