#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Foundation/Bytes.hpp"

namespace kivo::kit_shell {

// The last `maxBytes` bytes of a stream, however long the stream. Storage grows up to `maxBytes`
// and is then reused as a ring, so an append never copies more than the chunk itself. Thread-safe.
class BoundedOutputBuffer {
 public:
  explicit BoundedOutputBuffer(std::int64_t maxBytes);
  BoundedOutputBuffer(const BoundedOutputBuffer&) = delete;
  BoundedOutputBuffer& operator=(const BoundedOutputBuffer&) = delete;

  std::int64_t maxBytes() const noexcept { return static_cast<std::int64_t>(capacity_); }
  void append(platform::foundation::ByteView chunk);

  // The kept bytes, oldest first.
  platform::foundation::Bytes data() const;
  // The kept bytes decoded as UTF-8, each ill-formed subsequence replaced by U+FFFD.
  std::string text() const;
  // Set once any byte has been dropped; never cleared.
  bool truncated() const;

 private:
  std::string linear() const;  // under the lock

  const std::size_t capacity_;
  mutable std::mutex lock_;
  std::vector<char> storage_;  // while growing: the bytes in order; once full: a ring starting at head_
  std::size_t head_ = 0;
  bool truncated_ = false;
};

}  // namespace kivo::kit_shell
