#include "Platform/Log/LogStore.hpp"

#include <algorithm>

namespace kivo::platform::log {

bool subsystemBelongsTo(std::string_view subsystem, std::string_view root) noexcept {
  if (!subsystem.starts_with(root)) return false;
  return subsystem.size() == root.size() || subsystem[root.size()] == '.';
}

LogStore& LogStore::shared() {
  // Never destroyed: loggers with static storage may write after any destructor ran.
  static LogStore* store = [] {
    auto* created = new LogStore(Limits{});
    static SinkToken token = addSink([created](const Record& record) { created->append(record); });
    return created;
  }();
  return *store;
}

LogStore::LogStore(Limits limits) : limits_(limits) {}

void LogStore::append(const Record& record) {
  std::lock_guard lock(mutex_);
  // The system clock may step back; dates never do.
  lastDate_ = std::max(std::chrono::system_clock::now(), lastDate_);
  entries_.push_back(LogEntry{lastDate_, record.subsystem, record.category, record.level, record.text});
  bytes_ += record.subsystem.size() + record.category.size() + record.text.size();
  trim();
}

void LogStore::trim() {
  const auto oldestKept = lastDate_ - limits_.retention;
  while (!entries_.empty() && (entries_.front().date < oldestKept || bytes_ > limits_.maxBytes)) {
    const LogEntry& oldest = entries_.front();
    bytes_ -= oldest.subsystem.size() + oldest.category.size() + oldest.text.size();
    entries_.pop_front();
  }
}

std::vector<LogEntry> LogStore::entries(std::chrono::system_clock::time_point since,
                                        const std::vector<std::string>& roots) const {
  std::lock_guard lock(mutex_);
  const auto first = std::partition_point(entries_.begin(), entries_.end(),
                                          [since](const LogEntry& entry) { return entry.date < since; });
  std::vector<LogEntry> matching;
  for (auto it = first; it != entries_.end(); ++it) {
    const bool belongs = std::any_of(roots.begin(), roots.end(),
                                     [&](const std::string& root) { return subsystemBelongsTo(it->subsystem, root); });
    if (belongs) matching.push_back(*it);
  }
  return matching;
}

}  // namespace kivo::platform::log
