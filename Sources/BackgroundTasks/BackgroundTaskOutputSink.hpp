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

  BackgroundTaskOutputSink(const BackgroundTaskOutputSink&) = delete;
  BackgroundTaskOutputSink& operator=(const BackgroundTaskOutputSink&) = delete;

 private:
  void keep(std::string_view chunk);
  void trimPending(std::size_t characters);

  mutable std::mutex lock_;
  std::shared_ptr<BackgroundTaskOutputWriter> writer_;
  // What arrived without a writer. It may run to twice the bound between trims, so that a stream
  // of small chunks is not measured anew each time; what leaves it is always its last
  // maximumPendingCharacters characters.
  std::string pending_;
  std::size_t pendingCharacters_ = 0;
  std::size_t lastCharacterStart_ = 0;  // byte offset of pending_'s last character
};

}  // namespace kivo::background_tasks
