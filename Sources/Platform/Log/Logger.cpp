#include "Platform/Log/Logger.hpp"

#include <spdlog/logger.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "Platform/Log/CurrentThread.hpp"
#include "Platform/Log/LogSettings.hpp"
#include "Platform/Log/LogSink.hpp"
#include "Platform/Log/Record.hpp"

namespace kivo::platform::log {
namespace {

// spdlog's own default logger writes to standard output, the protocol channel. Any program that
// logs through this layer has it replaced, before main, by one that writes to standard error.
[[maybe_unused]] const bool spdlogDefaultOnStandardError = [] {
  auto logger = std::make_shared<spdlog::logger>("", std::make_shared<spdlog::sinks::stderr_sink_mt>());
  spdlog::set_default_logger(std::move(logger));
  return true;
}();

std::string formatLine(const Record& record) {
  using namespace std::chrono;
  auto sinceEpoch = record.timestamp.time_since_epoch();
  std::time_t seconds = static_cast<std::time_t>(duration_cast<std::chrono::seconds>(sinceEpoch).count());
  auto micros = duration_cast<microseconds>(sinceEpoch).count() % 1'000'000;
  if (micros < 0) micros += 1'000'000;
  std::tm local{};
  ::localtime_r(&seconds, &local);
  char date[32];
  std::size_t dateLength = std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &local);
  char zone[8];
  std::size_t zoneLength = std::strftime(zone, sizeof zone, "%z", &local);
  char fraction[8];
  std::snprintf(fraction, sizeof fraction, ".%06lld", static_cast<long long>(micros));

  std::string line;
  line.reserve(64 + record.subsystem.size() + record.category.size() + record.text.size());
  line.append(date, dateLength).append(fraction).append(zone, zoneLength);
  line.append(" ").append(std::to_string(record.thread.threadID));
  line.append(" ").append(toString(record.level));
  line.append(" [").append(record.subsystem).append(":").append(record.category).append("] ");
  line.append(record.text);
  line.push_back('\n');
  return line;
}

// The whole line goes out in one write; the mutex keeps the rare partial write of one thread from
// interleaving with another thread's line.
void writeToStandardError(const std::string& line) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::size_t written = 0;
  while (written < line.size()) {
    ssize_t n = ::write(STDERR_FILENO, line.data() + written, line.size() - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;  // standard error is gone; there is nowhere left to report it
    }
  }
}

}  // namespace

Logger::Logger(std::string subsystem, std::string category, Echo echo)
    : subsystem_(std::move(subsystem)), category_(std::move(category)), echo_(echo) {}

bool Logger::isEnabled(Level level) const {
  std::optional<Level> minimum = minimumLevel();
  return minimum.has_value() && level >= *minimum;
}

void Logger::write(Level level, const Message& message) const {
  Record record{
      .timestamp = std::chrono::system_clock::now(),
      .subsystem = subsystem_,
      .category = category_,
      .level = level,
      .text = message.render(revealsPrivateData()),
      .thread = ThreadInfo{.threadID = currentThreadID(),
                           .isMainThread = isMainThread(),
                           .qualityOfService = currentThreadQualityOfService()},
  };
  if (auto threshold = standardErrorLevel(); echo_ == Echo::standardError && threshold && level >= *threshold) {
    writeToStandardError(formatLine(record));
  }
  detail::deliverToSinks(record);
}

}  // namespace kivo::platform::log
