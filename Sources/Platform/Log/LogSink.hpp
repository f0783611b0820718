#pragma once

#include <functional>
#include <memory>

#include "Platform/Log/Record.hpp"

namespace kivo::platform::log {

using Sink = std::function<void(const Record&)>;

namespace detail {
struct SinkEntry;
void deliverToSinks(const Record& record);  // used by Logger
}  // namespace detail

// Keeps a sink registered while it lives; destroying it or calling `cancel()` removes the sink.
// After removal has returned the sink is never called again: removal waits for a call of the sink
// that is running on another thread. A sink may remove itself from within its own call.
class SinkToken {
 public:
  SinkToken() = default;
  explicit SinkToken(std::shared_ptr<detail::SinkEntry> entry);
  SinkToken(SinkToken&&) noexcept = default;
  SinkToken& operator=(SinkToken&& other) noexcept;
  SinkToken(const SinkToken&) = delete;
  SinkToken& operator=(const SinkToken&) = delete;
  ~SinkToken();

  void cancel();  // idempotent
  bool isActive() const { return entry_ != nullptr; }

 private:
  std::shared_ptr<detail::SinkEntry> entry_;
};

// Adds a sink that receives every enabled record of every logger, on the thread that logs it,
// after the standard-error line has been written. Calls of one sink never overlap.
[[nodiscard]] SinkToken addSink(Sink sink);

}  // namespace kivo::platform::log
