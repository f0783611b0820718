#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace kivo::kit_llm {

// How long one model request took, in milliseconds.
struct LLMStreamTiming {
  double latencyMs = 0;                       // from the start to the moment the timing was taken
  std::optional<double> timeToFirstTokenMs;   // from the start to the first output
  std::optional<double> streamingDurationMs;  // from the first output to the moment of the timing

  friend bool operator==(const LLMStreamTiming&, const LLMStreamTiming&) = default;
};

// Times one request: made when the request starts, told about output as chunks arrive, read when
// the answer is complete. Shared by reference between the request code and the stream callback;
// markOutput() and timing() may run on different threads.
class LLMStreamTimingRecorder {
 public:
  // Nanoseconds of a monotonic clock that does not count time asleep.
  using Clock = std::function<std::uint64_t()>;
  static std::uint64_t monotonicNanoseconds() noexcept;

  explicit LLMStreamTimingRecorder(Clock clock = monotonicNanoseconds);
  LLMStreamTimingRecorder(const LLMStreamTimingRecorder&) = delete;
  LLMStreamTimingRecorder& operator=(const LLMStreamTimingRecorder&) = delete;

  std::uint64_t startedAt() const noexcept { return startedAt_; }

  // Records the first output; later calls change nothing.
  void markOutput();
  // The timing as of now; any number of reads. Every value is 0 or more.
  LLMStreamTiming timing() const;

 private:
  Clock clock_;
  const std::uint64_t startedAt_;
  mutable std::mutex lock_;
  std::optional<std::uint64_t> firstOutputAt_;
};

}  // namespace kivo::kit_llm
