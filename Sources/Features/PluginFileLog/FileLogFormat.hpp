#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/Date.hpp"
#include "Platform/Log/LogStore.hpp"

// The texts of the log files: names, header and lines.
namespace kivo::plugin_file_log {

// What the program tells about itself in a log file's header and the diagnostics manifest.
struct BundleFacts {
  std::optional<std::string> shortVersion;
  std::optional<std::string> build;
  friend bool operator==(const BundleFacts&, const BundleFacts&) = default;
};

// One entry to be written: its date, the key two copies of the same entry share, and its line.
struct LogRecord {
  platform::foundation::Date date;
  std::string key;
  std::string line;  // ends in a line feed
  friend bool operator==(const LogRecord&, const LogRecord&) = default;
};

// "<local yyyy-MM-dd_HH-mm-ss>_pid-<pid>.log".
std::string logFileName(platform::foundation::Date now, pid_t processID);

// The six header lines, each ended by a line feed: "=== Kivo Log ===", "Version: <short> (<build>)"
// ("?" for a missing value), "Environment: Production", "Database Version: v<major>" (1 when the
// short version has none), "Date: <UTC yyyy-MM-dd HH:mm:ss> +0000", "===".
std::string logFileHeader(const BundleFacts& bundle, platform::foundation::Date now);

// "DEBUG", "INFO", "NOTICE", "ERROR", "FAULT".
std::string_view levelWord(platform::log::Level level) noexcept;

// "[<local HH:mm:ss.SSS>] [<LEVEL>] [<category>] <text>\n", keyed by "<seconds since 2001, shortest
// form>|<category>|<text>".
LogRecord logRecord(const platform::log::LogEntry& entry);

// Local time of the date with a strftime pattern and, when `milliseconds` is set, ".SSS" after it.
std::string localTimeText(platform::foundation::Date date, const char* pattern, bool milliseconds = false);

}  // namespace kivo::plugin_file_log
