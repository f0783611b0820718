/*
 * Builds a read-only history over a shared kept list plus a few messages of its own, and finds the
 * message at an index. The constructor walks the edits once and cuts the result into pieces, each
 * a stretch of the kept list or of the own messages. Lookups then search the pieces by start
 * index. With no pieces, reads go straight to the one list behind the history.
 */
#include "ProviderMessage/MessageHistory.hpp"

#include <algorithm>
#include <utility>

namespace kivo::provider_message {

// The size is taken from `own_`, since `messages` has been moved from; this relies on `own_` being
// declared before `size_`.
MessageHistory::MessageHistory(std::vector<Message> messages) : own_(std::move(messages)), size_(own_.size()) {}

// Kept a, b, c with x before 1 and y replacing 1 gives the pieces {0, kept, 0}, {1, own, 0}, {3,
// kept, 2}, read as a, x, y, c. A null `kept` counts as an empty list.
MessageHistory::MessageHistory(std::shared_ptr<const KeptMessages> kept, std::vector<Edit> edits)
    : kept_(kept ? std::move(kept) : std::make_shared<const KeptMessages>()) {
  const KeptMessages& base = *kept_;
  if (edits.empty()) {
    size_ = base.size();
    return;
  }
  own_.reserve(edits.size());
  std::size_t cursor = 0;  // the next kept message not yet placed
  const auto keptUpTo = [&](std::size_t end) {
    if (end <= cursor) return;
    pieces_.push_back({size_, false, cursor});
    size_ += end - cursor;
    cursor = end;
  };
  const auto ownOne = [&](Message message) {
    // Own messages in a row share one piece, because they also lie next to each other in `own_`.
    if (pieces_.empty() || !pieces_.back().own) pieces_.push_back({size_, true, own_.size()});
    own_.push_back(std::move(message));
    ++size_;
  };
  for (auto& edit : edits) {
    const auto position = std::min(edit.position, base.size());
    keptUpTo(position);
    switch (edit.kind) {
      case Edit::Kind::before:
        ownOne(std::move(edit.message));
        break;
      case Edit::Kind::replace:
        // A replace at the end of the kept list, or of a message already passed, adds nothing.
        if (position < base.size() && cursor == position) {
          ownOne(std::move(edit.message));
          cursor = position + 1;
        }
        break;
      case Edit::Kind::remove:
        if (cursor == position) cursor = std::min(position + 1, base.size());
        break;
    }
  }
  keptUpTo(base.size());
  // A history whose edits all came to nothing reads the kept list directly.
  if (pieces_.size() == 1 && !pieces_.front().own && pieces_.front().first == 0 && size_ == base.size()) {
    pieces_.clear();
  }
}

// Needs at least one piece. The first starts at 0, so the step back from upper_bound stays in
// range.
const Message& MessageHistory::resolve(std::size_t index) const {
  const auto after = std::upper_bound(pieces_.begin(), pieces_.end(), index,
                                      [](std::size_t value, const Piece& piece) { return value < piece.start; });
  const auto& piece = *(after - 1);
  const std::size_t offset = piece.first + (index - piece.start);
  return piece.own ? own_[offset] : *(*kept_)[offset];
}

MessageHistory::Run MessageHistory::runAt(std::size_t index) const noexcept {
  if (pieces_.empty()) {
    if (kept_) return Run{.kept = kept_->data() + index, .length = size_ - index};
    return Run{.own = own_.data() + index, .length = size_ - index};
  }
  const auto after = std::upper_bound(pieces_.begin(), pieces_.end(), index,
                                      [](std::size_t value, const Piece& piece) { return value < piece.start; });
  const auto& piece = *(after - 1);
  const std::size_t end = after == pieces_.end() ? size_ : after->start;
  const std::size_t offset = piece.first + (index - piece.start);
  if (piece.own) return Run{.own = own_.data() + offset, .length = end - index};
  return Run{.kept = kept_->data() + offset, .length = end - index};
}

std::size_t MessageHistory::sharedPrefix(const MessageHistory& other) const noexcept {
  if (this == &other) return size_;
  const std::size_t limit = std::min(size_, other.size_);
  std::size_t index = 0;
  while (index < limit) {
    const Run mine = runAt(index);
    const Run theirs = other.runAt(index);
    // Compares only as far as both runs and the shorter history reach, then fetches new runs; the
    // first differing address ends the count.
    const std::size_t length = std::min({mine.length, theirs.length, limit - index});
    std::size_t step = 0;
    if (mine.kept && theirs.kept) {
      while (step < length && mine.kept[step].get() == theirs.kept[step].get()) ++step;
    } else {
      // A message of a history's own is an object of that history alone.
      const auto address = [](const Run& run, std::size_t at) { return run.kept ? run.kept[at].get() : run.own + at; };
      while (step < length && address(mine, step) == address(theirs, step)) ++step;
    }
    index += step;
    if (step < length) break;
  }
  return index;
}

std::vector<Message> MessageHistory::toVector() const {
  if (pieces_.empty() && !kept_) return own_;
  std::vector<Message> copy;
  copy.reserve(size_);
  copy.insert(copy.end(), begin(), end());
  return copy;
}

}  // namespace kivo::provider_message
