/*
 * Measures a request from construction to the first output and to each reading, with the mutex
 * guarding the first-output time.
 */
#include "KitLLM/Records/LLMStreamTiming.hpp"

#include <time.h>

namespace kivo::kit_llm {

namespace {

double millisecondsBetween(std::uint64_t from, std::uint64_t to) {
  // Unsigned subtraction would wrap to a huge number. This can matter when markOutput stores a
  // time later than the one timing() has just read.
  return to < from ? 0.0 : static_cast<double>(to - from) / 1'000'000.0;
}

}  // namespace

std::uint64_t LLMStreamTimingRecorder::monotonicNanoseconds() noexcept {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000ULL + static_cast<std::uint64_t>(now.tv_nsec);
}

LLMStreamTimingRecorder::LLMStreamTimingRecorder(Clock clock)
    : clock_(clock ? std::move(clock) : Clock(monotonicNanoseconds)), startedAt_(clock_()) {}

void LLMStreamTimingRecorder::markOutput() {
  const std::uint64_t now = clock_();
  std::lock_guard guard(lock_);
  if (!firstOutputAt_) firstOutputAt_ = now;
}

LLMStreamTiming LLMStreamTimingRecorder::timing() const {
  const std::uint64_t now = clock_();
  std::optional<std::uint64_t> first;
  {
    std::lock_guard guard(lock_);
    first = firstOutputAt_;
  }
  LLMStreamTiming result;
  result.latencyMs = millisecondsBetween(startedAt_, now);
  if (first) {
    result.timeToFirstTokenMs = millisecondsBetween(startedAt_, *first);
    result.streamingDurationMs = millisecondsBetween(*first, now);
  }
  return result;
}

}  // namespace kivo::kit_llm
