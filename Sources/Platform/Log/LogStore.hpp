#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Log/LogSink.hpp"
#include "Platform/Log/Record.hpp"

namespace kivo::platform::log {

// One entry of the process's log as the store keeps it; `text` is already rendered (private
// arguments redacted unless revealed).
struct LogEntry {
  std::chrono::system_clock::time_point date;
  std::string subsystem;
  std::string category;
  Level level = Level::info;
  std::string text;
  friend bool operator==(const LogEntry&, const LogEntry&) = default;
};

// The recent entries of the process's own log, read back by date. Each entry is stamped with the
// store's clock under the store's lock as it comes in, so that the order of dates is the order of
// arrival even when threads log at once: a reader that asks for everything since the newest date it
// saw never misses an entry that was written from another thread meanwhile.
//
// Entries older than `retention` before the newest one go, and the oldest go while the texts
// exceed `maxBytes`. Any thread.
class LogStore {
 public:
  struct Limits {
    std::chrono::seconds retention{600};
    std::size_t maxBytes = 16u * 1024u * 1024u;
  };

  // The process-wide store. From its first use on it receives every record of every logger.
  static LogStore& shared();

  // A store that only receives what is appended to it.
  explicit LogStore(Limits limits);
  LogStore(const LogStore&) = delete;
  LogStore& operator=(const LogStore&) = delete;

  void append(const Record& record);

  // The entries dated at or after `since` whose subsystem equals one of `roots` or continues one
  // after a dot ("a.b" continues "a"; "ab" does not), oldest first.
  std::vector<LogEntry> entries(std::chrono::system_clock::time_point since,
                                const std::vector<std::string>& roots) const;

 private:
  void trim();  // requires mutex_

  const Limits limits_;
  mutable std::mutex mutex_;
  std::deque<LogEntry> entries_;
  std::size_t bytes_ = 0;
  std::chrono::system_clock::time_point lastDate_{};
};

// Whether `subsystem` equals `root` or continues it after a dot.
bool subsystemBelongsTo(std::string_view subsystem, std::string_view root) noexcept;

}  // namespace kivo::platform::log
