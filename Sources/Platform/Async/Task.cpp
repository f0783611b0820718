#include "Platform/Async/Task.hpp"

#include <array>
#include <cstdint>
#include <new>

namespace kivo::platform::async::detail {

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool framesKept = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool framesKept = false;
#else
constexpr bool framesKept = true;
#endif
#else
constexpr bool framesKept = true;
#endif

// Frames are kept by size class, 64 bytes apart: class k holds frames of 64 * (k + 1) bytes.
constexpr std::size_t classBytes = 64;
constexpr std::size_t classCount = 16;
constexpr std::uint8_t keptPerClass = 8;

constexpr std::size_t sizeClass(std::size_t size) { return (size - 1) / classBytes; }

struct FreeFrame {
  FreeFrame* next;
};

// This thread's released frames. When the thread ends they are freed; a frame released after that
// (by a thread-local's destructor that runs later) goes to the general allocator.
struct FrameCache {
  std::array<FreeFrame*, classCount> frames{};
  std::array<std::uint8_t, classCount> counts{};

  ~FrameCache();
};

thread_local bool cacheGone = false;

FrameCache& cache() {
  static thread_local FrameCache frames;
  return frames;
}

FrameCache::~FrameCache() {
  cacheGone = true;
  for (FreeFrame* frame : frames) {
    while (frame != nullptr) {
      FreeFrame* const next = frame->next;
      ::operator delete(frame);
      frame = next;
    }
  }
}

}  // namespace

void* allocateFrame(std::size_t size) {
  if (!framesKept || size == 0 || size > classBytes * classCount || cacheGone) return ::operator new(size);
  const std::size_t k = sizeClass(size);
  FrameCache& kept = cache();
  if (FreeFrame* const frame = kept.frames[k]) {
    kept.frames[k] = frame->next;
    --kept.counts[k];
    return frame;
  }
  return ::operator new((k + 1) * classBytes);
}

void releaseFrame(void* frame, std::size_t size) noexcept {
  if (!framesKept || size == 0 || size > classBytes * classCount || cacheGone) {
    ::operator delete(frame);
    return;
  }
  const std::size_t k = sizeClass(size);
  FrameCache& kept = cache();
  if (kept.counts[k] == keptPerClass) {
    ::operator delete(frame);
    return;
  }
  kept.frames[k] = new (frame) FreeFrame{kept.frames[k]};
  ++kept.counts[k];
}

}  // namespace kivo::platform::async::detail
