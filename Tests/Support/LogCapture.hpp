#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Log/LogSink.hpp"

namespace kivo::test {

// The log records that the filter keeps, from whatever thread logs them, while the capture lives.
// Make it in place: its sink refers to it.
class LogCapture {
 public:
  using Record = platform::log::Record;
  using Filter = std::function<bool(const Record&)>;

  static Filter subsystem(std::string name) {
    return [name = std::move(name)](const Record& record) { return record.subsystem == name; };
  }
  static Filter category(std::string name) {
    return [name = std::move(name)](const Record& record) { return record.category == name; };
  }

  explicit LogCapture(Filter keeps)
      : keeps_(std::move(keeps)), token_(platform::log::addSink([this](const Record& record) {
          if (!keeps_(record)) return;
          std::lock_guard lock(mutex_);
          records_.push_back(record);
        })) {}
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<Record> records() const {
    std::lock_guard lock(mutex_);
    return records_;
  }
  // The texts of the kept records, in order; with a category, of that category's only.
  std::vector<std::string> texts(const std::string& onlyCategory = {}) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> texts;
    for (const auto& record : records_) {
      if (onlyCategory.empty() || record.category == onlyCategory) texts.push_back(record.text);
    }
    return texts;
  }

 private:
  Filter keeps_;
  mutable std::mutex mutex_;
  std::vector<Record> records_;
  platform::log::SinkToken token_;  // last: removed first, before the state its sink writes
};

}  // namespace kivo::test
