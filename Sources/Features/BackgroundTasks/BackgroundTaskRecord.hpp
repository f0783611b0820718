#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Date.hpp"
#include "Platform/Foundation/UUID.hpp"

namespace kivo::background_tasks {

// Where a background task stands. The texts of toString are the stored form.
enum class BackgroundTaskStatus {
  running,      // handed over; its end has not been recorded
  completed,    // ended with exit code 0
  failed,       // ended with any other exit code
  stopped,      // stopped through the registry
  interrupted,  // still running when an earlier run of the program ended
};

std::string_view toString(BackgroundTaskStatus status) noexcept;
std::optional<BackgroundTaskStatus> backgroundTaskStatusFromString(std::string_view text) noexcept;

// One task as "background_tasks.json" keeps it. Identified by `id`; equal when every field is.
struct BackgroundTaskRecord {
  std::string id;  // upper-case hyphenated UUID text
  platform::foundation::UUID conversationID;
  std::string command;                 // the command text as the command tool received it
  std::string outputPath;              // absolute path of the task's output file
  std::int32_t processIdentifier = 0;  // 0 for a task begun without a process
  platform::foundation::Date startedAt;
  BackgroundTaskStatus status = BackgroundTaskStatus::running;
  std::optional<std::int32_t> exitCode;                  // once the process's exit was recorded
  std::optional<platform::foundation::Date> finishedAt;  // once the task has left `running`

  friend bool operator==(const BackgroundTaskRecord&, const BackgroundTaskRecord&) = default;
};

// What the registry tells its observers, with a copy of the record after the change. A stop is
// `finished` with status stopped.
struct BackgroundTaskEvent {
  enum class Kind { started, finished };
  Kind kind = Kind::started;
  BackgroundTaskRecord record;

  friend bool operator==(const BackgroundTaskEvent&, const BackgroundTaskEvent&) = default;
};

// The text of "background_tasks.json": one compact JSON array of objects with sorted keys
// ("command", "conversationID", "exitCode", "finishedAt", "id", "outputPath", "processIdentifier",
// "startedAt", "status"); the two optional keys only when present; dates as ISO 8601 in UTC with
// whole seconds ("2026-01-02T03:04:05Z"). None when a record cannot be written (a date outside the
// years 1...9999).
std::optional<std::string> encodeBackgroundTaskRecords(const std::vector<BackgroundTaskRecord>& records);

// Reads that text back, in array order; none when it is not an array of complete records (a
// missing or mistyped required key, an unknown status, a malformed date or UUID, an integer out
// of the 32-bit range). A null "exitCode" or "finishedAt" reads as absent.
std::optional<std::vector<BackgroundTaskRecord>> decodeBackgroundTaskRecords(std::string_view text);

}  // namespace kivo::background_tasks
