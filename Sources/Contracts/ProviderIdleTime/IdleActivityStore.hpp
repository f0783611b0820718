#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/Async/SerialExecutor.hpp"
#include "Platform/Async/Task.hpp"
#include "Platform/Foundation/Date.hpp"
#include "ProviderIdleTime/IdleActivity.hpp"
#include "ProviderIdleTime/IdleInferenceRecords.hpp"

namespace kivo::provider_idle_time {

// The activity log and the last snapshot, as two JSON files in one directory:
//   "activity.json"  the log, an array of events in the order they were appended;
//   "snapshot.json"  the last IdleInferenceSnapshot;
//   "activity.corrupt.json", "snapshot.corrupt.json"  the last unreadable copy of either, kept for
//                    inspection and never read again.
// Both are pretty printed with sorted keys, dates as ISO 8601 text with whole seconds, and are
// replaced atomically. An actor: operations run one at a time on the store's own executor, and
// none suspends inside, so a read-modify-write of the log is never interleaved with another
// operation of the same store.
class IdleActivityStore : public std::enable_shared_from_this<IdleActivityStore> {
 public:
  template <class T>
  using Task = platform::async::Task<T>;

  // Without a directory the files lie in "ProviderIdleTime" of the user's private temporary
  // directory. The directory is created when possible (a failure is left to the next write).
  static std::shared_ptr<IdleActivityStore> make(std::optional<std::filesystem::path> directoryURL);
  // A process-wide store without a directory, created on first use; the server does not use it.
  static const std::shared_ptr<IdleActivityStore>& shared();

  explicit IdleActivityStore(std::optional<std::filesystem::path> directoryURL);

  const std::filesystem::path& directoryURL() const noexcept { return directoryURL_; }
  const std::filesystem::path& eventsURL() const noexcept { return eventsURL_; }
  const std::filesystem::path& snapshotURL() const noexcept { return snapshotURL_; }

  // Adds the event at the end of the log. Throws the file system's or the encoder's error, leaving
  // the file as it was.
  Task<void> append(IdleActivityEvent event);
  // The events at or after the instant, in file order; an unreadable log is moved aside and counts
  // as empty.
  Task<std::vector<IdleActivityEvent>> events(platform::foundation::Date since);
  // Keeps the events at or after the cutoff and rewrites the log, also when nothing was dropped or
  // there was no log. Throws as append does.
  Task<void> prune(platform::foundation::Date before);
  // Replaces "snapshot.json". Throws as append does (a non-finite number cannot be written).
  Task<void> saveSnapshot(IdleInferenceSnapshot snapshot);
  // None when the file is missing; an unreadable file is moved aside and gives none.
  Task<std::optional<IdleInferenceSnapshot>> loadSnapshot();

 private:
  std::vector<IdleActivityEvent> loadLog();
  void writeLog(const std::vector<IdleActivityEvent>& events);
  void ensureDirectory();

  std::filesystem::path directoryURL_;
  std::filesystem::path eventsURL_;
  std::filesystem::path snapshotURL_;
  platform::async::SerialExecutorPtr executor_;
};

}  // namespace kivo::provider_idle_time
