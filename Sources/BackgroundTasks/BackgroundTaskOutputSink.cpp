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

// Where character `index` of the text starts.
std::size_t characterOffset(std::string_view text, std::size_t index) {
  if (!isASCII(text)) return unicode::graphemeByteOffset(text, index);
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
  const std::size_t from = lastCharacterStart_;
  std::string joined = pending_.substr(from);
  joined.append(chunk);
  const auto [joinedCharacters, lastStart] = measure(joined);
  pendingCharacters_ = (pending_.empty() ? 0 : pendingCharacters_ - 1) + joinedCharacters;
  lastCharacterStart_ = from + lastStart;
  pending_.append(chunk);
  if (pendingCharacters_ > 2 * maximumPendingCharacters) trimPending(maximumPendingCharacters);
}

void BackgroundTaskOutputSink::trimPending(std::size_t characters) {
  if (pendingCharacters_ <= characters) return;
  const std::size_t cut = characterOffset(pending_, pendingCharacters_ - characters);
  pending_.erase(0, cut);
  lastCharacterStart_ -= cut;
  pendingCharacters_ = characters;
}

}  // namespace kivo::background_tasks
