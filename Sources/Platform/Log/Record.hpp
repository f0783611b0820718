#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "Platform/Log/CurrentThread.hpp"
#include "Platform/Log/Level.hpp"

namespace kivo::platform::log {

// What the writing thread was when a record was made.
struct ThreadInfo {
  std::int64_t threadID = 0;
  bool isMainThread = false;
  QualityOfService qualityOfService = QualityOfService::unspecified;
  friend bool operator==(const ThreadInfo&, const ThreadInfo&) = default;
};

// One log record as every sink receives it. `text` is already rendered: private arguments are
// "<private>" in it unless private data was revealed when the record was made.
struct Record {
  std::chrono::system_clock::time_point timestamp;
  std::string subsystem;
  std::string category;
  Level level = Level::info;
  std::string text;
  ThreadInfo thread;
};

}  // namespace kivo::platform::log
