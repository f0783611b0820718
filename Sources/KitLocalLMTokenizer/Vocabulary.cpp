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
  // The arena no longer grows: views into it stay valid. A later entry for the same text wins.
  byText_.clear();
  byText_.reserve(pending_.size());
  for (const auto& entry : pending_) {
    byText_.insert_or_assign(std::string_view(arena_).substr(entry.offset, entry.length), entry.id);
  }
  pending_.clear();
  pending_.shrink_to_fit();
}

}  // namespace kivo::kit_local_lm_tokenizer
