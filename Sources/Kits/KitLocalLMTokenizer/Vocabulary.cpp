#include "KitLocalLMTokenizer/Vocabulary.hpp"

#include <algorithm>

#include "KitLocalLMTokenizer/TokenizerError.hpp"

namespace kivo::kit_local_lm_tokenizer {

void Vocabulary::add(std::string_view text, TokenID id) {
  if (id < 0 || id >= maxTokenID) throw TokenizerError("token id " + std::to_string(id) + " out of range");
  pending_.push_back({arena_.size(), text.size(), id});
  arena_.append(text);
}

void Vocabulary::finish() {
  TokenID highest = -1;
  for (const auto& entry : pending_) highest = std::max(highest, entry.id);
  // Ids size the id table: a file may not name a few ids far apart to make it huge.
  if (highest >= 0 && static_cast<std::size_t>(highest) >= 2 * pending_.size() + 65536) {
    throw TokenizerError("token ids are too sparse (highest " + std::to_string(highest) + " for " +
                         std::to_string(pending_.size()) + " tokens)");
  }
  spans_.assign(static_cast<std::size_t>(highest + 1), Span{});
  for (const auto& entry : pending_) spans_[entry.id] = Span{entry.offset, static_cast<std::int64_t>(entry.length)};
  // The arena no longer grows: texts in it stay put. A later entry for the same text wins.
  std::size_t capacity = 16;
  while (capacity < pending_.size() * 2) capacity <<= 1;
  slots_.assign(capacity, Slot{});
  mask_ = capacity - 1;
  for (const auto& entry : pending_) {
    std::string_view text = std::string_view(arena_).substr(entry.offset, entry.length);
    if (this->text(entry.id) != text) continue;  // a later entry took this id over
    std::uint64_t hash = std::hash<std::string_view>{}(text);
    auto tag = static_cast<std::uint32_t>(hash >> 32);
    std::uint64_t slot = hash & mask_;
    while (slots_[slot].id >= 0 && !(slots_[slot].tag == tag && this->text(slots_[slot].id) == text)) {
      slot = (slot + 1) & mask_;
    }
    slots_[slot] = Slot{tag, entry.id};
  }
  pending_.clear();
  pending_.shrink_to_fit();
}

}  // namespace kivo::kit_local_lm_tokenizer
