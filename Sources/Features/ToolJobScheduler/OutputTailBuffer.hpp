#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kivo::tool_job_scheduler {

// The last `maxBytes` bytes of a job's output. Cuts fall on byte boundaries, so the kept tail may
// begin inside a multi-byte character; `text()` shows such a piece as U+FFFD.
class OutputTailBuffer {
 public:
  static constexpr std::size_t jobTailBytes = 65536;

  explicit OutputTailBuffer(std::size_t maxBytes = jobTailBytes) : maxBytes_(maxBytes) {}

  void append(std::string_view bytes);

  std::size_t maxBytes() const noexcept { return maxBytes_; }
  const std::string& data() const noexcept { return data_; }
  // The kept bytes as UTF-8, every ill-formed or cut sequence replaced by U+FFFD.
  std::string text() const;

 private:
  std::size_t maxBytes_;
  std::string data_;
};

}  // namespace kivo::tool_job_scheduler
