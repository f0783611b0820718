#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace kivo::platform::foundation {

// Reads a descriptor on a thread of its own, which waits for input (no polling loop) and hands each
// chunk it reads to a handler, in order. Reading ends at end of input or a read error, reported
// once through the end handler; when the chunk handler returns false; or at stop(), after which no
// more chunks are handed on and no end is reported. The descriptor stays owned by the caller. What
// the thread uses is shared with it, so a handler may stop or destroy the reader: the thread ends
// once the handler returns.
class DescriptorReader {
 public:
  // Returns whether to read on.
  using ChunkHandler = std::function<bool(std::string_view)>;
  using EndHandler = std::function<void()>;

  // Throws std::system_error if the descriptor that wakes the thread for stop() cannot be made.
  DescriptorReader(int fd, std::string threadName);
  // Stops reading.
  ~DescriptorReader();

  DescriptorReader(const DescriptorReader&) = delete;
  DescriptorReader& operator=(const DescriptorReader&) = delete;

  // Starts a thread (named `threadName`) that reads with these handlers, unless one reads already.
  // After stop() or the end it starts another, which reads on from where the last one left.
  void start(ChunkHandler onChunk, EndHandler onEnd);
  // Returns once the thread has ended, unless called from it (from a handler): then the thread ends
  // once the handler returns, and reads nothing more.
  void stop();
  // From start() until stop(), the end, or a chunk handler's refusal.
  bool isRunning() const;

 private:
  struct Wake;
  struct Run;
  void joinThread();

  const int fd_;
  const std::string threadName_;
  const std::shared_ptr<const Wake> wake_;
  mutable std::mutex lock_;  // guards `run_`
  std::shared_ptr<Run> run_;
  std::thread thread_;
};

}  // namespace kivo::platform::foundation
