/*
 * Builds the texts of the log files from dates, bundle facts and log entries, touching no file and
 * no shared state. Every date text goes through one pair of helpers that splits off the
 * milliseconds and runs strftime: file names and entry lines use local time, the header UTC. An
 * entry becomes a record holding the line to write and a key by which a second copy of it can be
 * recognised.
 */
#include "PluginFileLog/FileLogFormat.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>

#include "ProviderStorage/MainBundle.hpp"

namespace kivo::plugin_file_log {

using platform::foundation::Date;

namespace {

std::tm brokenDown(Date date, bool local, int& milliseconds) {
  const double seconds = date.timeIntervalSince1970();
  // Rounding down, not towards zero, keeps the fraction positive for dates before 1970: -0.25 s
  // gives whole -1 and 750 milliseconds.
  const double whole = std::floor(seconds);
  milliseconds = static_cast<int>(std::floor((seconds - whole) * 1000.0));
  milliseconds = std::clamp(milliseconds, 0, 999);
  const auto time = static_cast<std::time_t>(whole);
  std::tm fields{};
  if (local) {
    ::localtime_r(&time, &fields);
  } else {
    ::gmtime_r(&time, &fields);
  }
  return fields;
}

std::string formatted(Date date, const char* pattern, bool local, bool withMilliseconds) {
  int milliseconds = 0;
  const std::tm fields = brokenDown(date, local, milliseconds);
  char buffer[64];
  // When the text does not fit the buffer, strftime returns 0 and the buffer's content is
  // unspecified; taking just the returned length then gives an empty text.
  const std::size_t length = std::strftime(buffer, sizeof buffer, pattern, &fields);
  std::string text(buffer, length);
  if (withMilliseconds) {
    // Written digit by digit to keep leading zeros: 7 milliseconds become ".007".
    text += '.';
    text += static_cast<char>('0' + milliseconds / 100);
    text += static_cast<char>('0' + milliseconds / 10 % 10);
    text += static_cast<char>('0' + milliseconds % 10);
  }
  return text;
}

std::string shortestNumber(double value) {
  char buffer[64];
  // Without a precision, to_chars writes the fewest digits that read back as the same double, so
  // equal dates give equal key texts and different dates different ones.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

}  // namespace

std::string localTimeText(Date date, const char* pattern, bool milliseconds) {
  return formatted(date, pattern, true, milliseconds);
}

std::string logFileName(Date now, pid_t processID) {
  return localTimeText(now, "%Y-%m-%d_%H-%M-%S") + "_pid-" + std::to_string(processID) + ".log";
}

std::string logFileHeader(const BundleFacts& bundle, Date now) {
  std::string header = "=== Kivo Log ===\n";
  header += "Version: " + bundle.shortVersion.value_or("?") + " (" + bundle.build.value_or("?") + ")\n";
  header += "Environment: Production\n";
  header += "Database Version: v" + std::to_string(provider_storage::majorVersion(bundle.shortVersion, 1)) + "\n";
  // The offset is a fixed text, true only because the date is formatted as UTC here.
  header += "Date: " + formatted(now, "%Y-%m-%d %H:%M:%S", false, false) + " +0000\n";
  header += "===\n";
  return header;
}

std::string_view levelWord(platform::log::Level level) noexcept {
  switch (level) {
    case platform::log::Level::debug:
      return "DEBUG";
    case platform::log::Level::info:
      return "INFO";
    case platform::log::Level::notice:
      return "NOTICE";
    case platform::log::Level::error:
      return "ERROR";
    case platform::log::Level::fault:
      return "FAULT";
  }
  return "UNKNOWN";
}

LogRecord logRecord(const platform::log::LogEntry& entry) {
  const Date date = Date::fromTimePoint(entry.date);
  std::string line = "[" + localTimeText(date, "%H:%M:%S", true) + "] [";
  line.append(levelWord(entry.level)).append("] [").append(entry.category).append("] ");
  line.append(entry.text).push_back('\n');
  // The key takes the date at full precision, not the milliseconds shown in the line, so equal
  // texts logged within one millisecond still get different keys if their dates differ.
  std::string key = shortestNumber(date.timeIntervalSinceReferenceDate());
  key.append("|").append(entry.category).append("|").append(entry.text);
  return LogRecord{date, std::move(key), std::move(line)};
}

}  // namespace kivo::plugin_file_log
