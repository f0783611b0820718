/*
 * Keeps the tail of a byte stream in storage that first grows and then wraps around. append moves
 * head_, the position of the oldest byte, and linear uses it to put the bytes back in order for
 * data and text. All access to the changing state happens under lock_.
 */
#include "KitShell/BoundedOutputBuffer.hpp"

#include <algorithm>
#include <cstring>

#include "Platform/Unicode/UTF8.hpp"

namespace kivo::kit_shell {

BoundedOutputBuffer::BoundedOutputBuffer(std::int64_t maxBytes)
    : capacity_(static_cast<std::size_t>(std::max<std::int64_t>(maxBytes, 0))) {}

void BoundedOutputBuffer::append(platform::foundation::ByteView chunk) {
  if (chunk.empty()) return;
  const char* bytes = reinterpret_cast<const char*>(chunk.data());
  std::size_t size = chunk.size();
  std::lock_guard guard(lock_);
  // Also takes every non-empty chunk when the capacity is 0, so the modulo below never divides by
  // zero.
  if (size >= capacity_) {
    // Nothing kept before survives; a chunk of exactly the capacity into an empty buffer drops nothing.
    if (size > capacity_ || !storage_.empty()) truncated_ = true;
    storage_.assign(bytes + size - capacity_, bytes + size);
    head_ = 0;
    return;
  }
  if (storage_.size() < capacity_) {
    const std::size_t taken = std::min(capacity_ - storage_.size(), size);
    storage_.insert(storage_.end(), bytes, bytes + taken);
    bytes += taken;
    size -= taken;
    if (size == 0) return;
  }
  // Full: the chunk overwrites the oldest bytes, which start at head_.
  truncated_ = true;
  // With capacity 8, head_ 6 and 5 bytes left, 2 go to the end, 3 to the front, and head_ becomes
  // 3.
  const std::size_t first = std::min(size, capacity_ - head_);
  std::memcpy(storage_.data() + head_, bytes, first);
  std::memcpy(storage_.data(), bytes + first, size - first);
  head_ = (head_ + size) % capacity_;
}

std::string BoundedOutputBuffer::linear() const {
  std::string bytes;
  bytes.reserve(storage_.size());
  // Until the ring first wraps head_ is 0, so this copies everything and the next append adds
  // nothing.
  bytes.append(storage_.data() + head_, storage_.size() - head_);
  bytes.append(storage_.data(), head_);
  return bytes;
}

platform::foundation::Bytes BoundedOutputBuffer::data() const {
  std::lock_guard guard(lock_);
  return platform::foundation::toBytes(linear());
}

std::string BoundedOutputBuffer::text() const {
  std::string bytes;
  {
    std::lock_guard guard(lock_);
    bytes = linear();
  }
  // Repair works on the copy, so writers are not held up by it.
  return platform::unicode::repairUTF8(bytes);
}

bool BoundedOutputBuffer::truncated() const {
  std::lock_guard guard(lock_);
  return truncated_;
}

}  // namespace kivo::kit_shell
