#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kivo::provider_web_server {

// One served request, as its owner records it (nothing in the server writes these on its own).
struct WebRequestLog {
  std::string requestID;
  std::string method;
  std::string path;
  std::optional<std::string> pluginID;
  std::int64_t statusCode = 0;
  double duration = 0;
  std::chrono::system_clock::time_point timestamp;

  friend bool operator==(const WebRequestLog&, const WebRequestLog&) = default;
};

// Anything that collects request records.
class WebRequestLogSink {
 public:
  virtual ~WebRequestLogSink() = default;
  virtual void record(const WebRequestLog& log) = 0;
};

// Keeps the newest `capacity` records in memory (at least one). Any thread; each operation is
// atomic with respect to the others.
class WebInMemoryRequestLogSink final : public WebRequestLogSink {
 public:
  explicit WebInMemoryRequestLogSink(std::int64_t capacity);

  std::size_t capacity() const noexcept { return capacity_; }
  void record(const WebRequestLog& log) override;
  std::size_t count() const;
  // Newest first.
  std::vector<WebRequestLog> entries() const;
  void removeAll();

 private:
  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::deque<WebRequestLog> logs_;  // newest first
};

}  // namespace kivo::provider_web_server
