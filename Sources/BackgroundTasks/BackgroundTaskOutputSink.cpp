#include "BackgroundTasks/BackgroundTaskOutputSink.hpp"

#include "Platform/Unicode/Graphemes.hpp"

namespace kivo::background_tasks {

namespace unicode = platform::unicode;

void BackgroundTaskOutputSink::append(std::string_view chunk) {
  if (chunk.empty()) return;
  std::lock_guard guard(lock_);
  if (writer_) {
    writer_->write(chunk);
    return;
  }
  keep(chunk);
}

void BackgroundTaskOutputSink::attach(std::shared_ptr<BackgroundTaskOutputWriter> writer) {
  std::lock_guard guard(lock_);
  writer_ = std::move(writer);
  if (pending_.empty()) return;
  trimPending(maximumPendingCharacters);
  if (writer_) writer_->write(pending_);
  pending_.clear();
  pendingCharacters_ = 0;
  lastCharacterStart_ = 0;
}

std::shared_ptr<BackgroundTaskOutputWriter> BackgroundTaskOutputSink::writer() const {
  std::lock_guard guard(lock_);
  return writer_;
}

// Counts characters as they arrive: appending text can only change where the last character
// ends, so only that character and the new chunk are measured.
void BackgroundTaskOutputSink::keep(std::string_view chunk) {
  const std::size_t from = lastCharacterStart_;
  std::string joined = pending_.substr(from);
  joined.append(chunk);
  const auto boundaries = unicode::graphemeBoundaries(joined);
  const std::size_t joinedCharacters = boundaries.size() - 1;
  pendingCharacters_ = (pending_.empty() ? 0 : pendingCharacters_ - 1) + joinedCharacters;
  lastCharacterStart_ = from + boundaries[boundaries.size() - 2];
  pending_.append(chunk);
  if (pendingCharacters_ > 2 * maximumPendingCharacters) trimPending(maximumPendingCharacters);
}

void BackgroundTaskOutputSink::trimPending(std::size_t characters) {
  if (pendingCharacters_ <= characters) return;
  const std::size_t cut = unicode::graphemeByteOffset(pending_, pendingCharacters_ - characters);
  pending_.erase(0, cut);
  lastCharacterStart_ -= cut;
  pendingCharacters_ = characters;
}

}  // namespace kivo::background_tasks
