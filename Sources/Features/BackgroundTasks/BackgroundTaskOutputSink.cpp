#include "BackgroundTasks/BackgroundTaskOutputSink.hpp"

#include <utility>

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
  if (pending_.size() == start_) return;
  if (writer_) writer_->write(std::string_view(pending_).substr(start_));
  std::string().swap(pending_);
  start_ = 0;
  pendingCharacters_ = 0;
  lastCharacterStart_ = 0;
  pendingIsASCII_ = true;
}

std::size_t BackgroundTaskOutputSink::pendingCharacterCount() const {
  std::lock_guard guard(lock_);
  return pendingCharacters_;
}

std::size_t BackgroundTaskOutputSink::pendingByteCount() const {
  std::lock_guard guard(lock_);
  return pending_.size() - start_;
}

std::shared_ptr<BackgroundTaskOutputWriter> BackgroundTaskOutputSink::writer() const {
  std::lock_guard guard(lock_);
  return writer_;
}

namespace {

bool isASCII(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// The characters of `text` and the byte offset where its last one starts (0 for an empty text).
// In ASCII every byte is a character of its own but for CR LF, which is one; anything else is
// measured by the segmentation rules.
std::pair<std::size_t, std::size_t> measure(std::string_view text) {
  if (isASCII(text)) {
    std::size_t pairs = 0;
    for (std::size_t i = 1; i < text.size(); ++i) pairs += text[i - 1] == '\r' && text[i] == '\n' ? 1 : 0;
    const bool endsInPair = text.size() >= 2 && text.ends_with("\r\n");
    const std::size_t lastStart = text.empty() ? 0 : text.size() - (endsInPair ? 2 : 1);
    return {text.size() - pairs, lastStart};
  }
  const auto boundaries = unicode::graphemeBoundaries(text);
  return {boundaries.size() - 1, boundaries.size() >= 2 ? boundaries[boundaries.size() - 2] : 0};
}

// Where character `index` of the text starts, for a text known to be ASCII or not.
std::size_t characterOffset(std::string_view text, std::size_t index, bool ascii) {
  if (!ascii) return unicode::graphemeByteOffset(text, index);
  std::size_t offset = 0;
  for (std::size_t seen = 0; seen < index && offset < text.size(); ++seen) {
    offset += text.substr(offset).starts_with("\r\n") ? 2 : 1;
  }
  return offset;
}

}  // namespace

// Counts characters as they arrive: appending text can only change where the last character
// ends, so only that character and the new chunk are measured.
void BackgroundTaskOutputSink::keep(std::string_view chunk) {
  const bool empty = pending_.size() == start_;
  const std::size_t from = empty ? pending_.size() : lastCharacterStart_;
  std::string joined = pending_.substr(from);
  joined.append(chunk);
  const auto [joinedCharacters, lastStart] = measure(joined);
  pendingCharacters_ = (empty ? 0 : pendingCharacters_ - 1) + joinedCharacters;
  lastCharacterStart_ = from + lastStart;
  pendingIsASCII_ = pendingIsASCII_ && isASCII(chunk);
  pending_.append(chunk);
  trimPending(maximumPendingCharacters);
}

void BackgroundTaskOutputSink::trimPending(std::size_t characters) {
  if (pendingCharacters_ <= characters) return;
  // Only the characters that go are walked, from the start of what is kept.
  const std::string_view kept = std::string_view(pending_).substr(start_);
  start_ += characterOffset(kept, pendingCharacters_ - characters, pendingIsASCII_);
  pendingCharacters_ = characters;
  if (start_ >= pending_.size() / 4) {
    pending_.erase(0, start_);
    lastCharacterStart_ -= start_;
    start_ = 0;
  }
}

}  // namespace kivo::background_tasks
