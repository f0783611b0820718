#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "BackgroundTasks/BackgroundTaskOutputWriter.hpp"

namespace kivo::background_tasks {

// Where a command's output goes from the moment it starts: the command tool creates one per
// command and hands it every decoded chunk of standard output and standard error. Until the
// registry attaches the task's writer, the sink keeps the last 65,536 user-perceived characters
// (grapheme clusters) of what it received; from then on it forwards every chunk to the writer and
// never buffers again. Shared between threads; one lock, always taken before the writer's.
class BackgroundTaskOutputSink {
 public:
  static constexpr std::size_t maximumPendingCharacters = 65536;

  BackgroundTaskOutputSink() = default;

  // Forwards a non-empty chunk to the writer (under the sink's lock) or keeps it.
  void append(std::string_view chunk);
  // Sets the writer (replacing an earlier one) and writes out what was kept.
  void attach(std::shared_ptr<BackgroundTaskOutputWriter> writer);
  // The attached writer, read under the lock; call it after this returns, never while holding
  // the lock.
  std::shared_ptr<BackgroundTaskOutputWriter> writer() const;
  // What is kept while no writer is attached, in characters and in bytes of text.
  std::size_t pendingCharacterCount() const;
  std::size_t pendingByteCount() const;

  BackgroundTaskOutputSink(const BackgroundTaskOutputSink&) = delete;
  BackgroundTaskOutputSink& operator=(const BackgroundTaskOutputSink&) = delete;

 private:
  void keep(std::string_view chunk);
  void trimPending(std::size_t characters);

  mutable std::mutex lock_;
  std::shared_ptr<BackgroundTaskOutputWriter> writer_;
  // What arrived without a writer: the text from byte `start_` of `pending_` on, never more than
  // maximumPendingCharacters characters. Trimming moves `start_`; the bytes before it are given
  // back once they are a quarter of the buffer, so a stream of small chunks costs each byte a
  // bounded number of moves.
  std::string pending_;
  std::size_t start_ = 0;
  std::size_t pendingCharacters_ = 0;
  std::size_t lastCharacterStart_ = 0;  // byte offset in pending_ of the last character
  bool pendingIsASCII_ = true;
};

}  // namespace kivo::background_tasks
