/*
 * Holds request records in a deque behind one mutex: new ones enter at the front and the oldest
 * drop off the back.
 */
#include "ProviderWebServer/WebRequestLog.hpp"

#include <algorithm>

namespace kivo::provider_web_server {

// The capacity is raised to at least 1 before the cast, since a negative value would become a huge
// size_t.
WebInMemoryRequestLogSink::WebInMemoryRequestLogSink(std::int64_t capacity)
    : capacity_(static_cast<std::size_t>(std::max<std::int64_t>(capacity, 1))) {}

void WebInMemoryRequestLogSink::record(const WebRequestLog& log) {
  std::lock_guard lock(mutex_);
  logs_.push_front(log);
  while (logs_.size() > capacity_) logs_.pop_back();
}

std::size_t WebInMemoryRequestLogSink::count() const {
  std::lock_guard lock(mutex_);
  return logs_.size();
}

std::vector<WebRequestLog> WebInMemoryRequestLogSink::entries() const {
  std::lock_guard lock(mutex_);
  return {logs_.begin(), logs_.end()};
}

void WebInMemoryRequestLogSink::removeAll() {
  std::lock_guard lock(mutex_);
  logs_.clear();
}

}  // namespace kivo::provider_web_server
