#include "KitLocalLMTokenizer/Vocabulary.hpp"

#include "KitLocalLMTokenizer/TokenizerError.hpp"

namespace kivo::kit_local_lm_tokenizer {

void Vocabulary::add(std::string_view text, TokenID id) {
  if (id < 0 || id >= maxTokenID) throw TokenizerError("token id " + std::to_string(id) + " out of range");
  pending_.emplace_back(std::string(text), id);
}

void Vocabulary::finish() {
  TokenID highest = -1;
  std::size_t bytes = 0;
  for (const auto& [text, id] : pending_) {
    highest = std::max(highest, id);
    bytes += text.size();
  }
  // Ids size the id table: a file may not name a few ids far apart to make it huge.
  if (static_cast<std::size_t>(highest) >= 2 * pending_.size() + 65536) {
    throw TokenizerError("token ids are too sparse (highest " + std::to_string(highest) + " for " +
                         std::to_string(pending_.size()) + " tokens)");
  }
  arena_.clear();
  arena_.reserve(bytes);
  spans_.assign(static_cast<std::size_t>(highest + 1), Span{});
  for (const auto& [text, id] : pending_) {
    spans_[id] = Span{arena_.size(), static_cast<std::int64_t>(text.size())};
    arena_.append(text);
  }
  // The arena no longer grows: views into it stay valid.
  byText_.clear();
  byText_.reserve(pending_.size());
  for (const auto& [text, id] : pending_) {
    (void)text;
    const Span& span = spans_[id];
    std::string_view view = std::string_view(arena_).substr(span.offset, static_cast<std::size_t>(span.length));
    byText_.insert_or_assign(view, id);
  }
  pending_.clear();
  pending_.shrink_to_fit();
}

}  // namespace kivo::kit_local_lm_tokenizer
