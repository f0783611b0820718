#pragma once

// Token texts and ids of one tokenizer: the model's vocabulary with the added tokens over it. Texts
// live in one arena; lookups by text go through a hash map of views into it. Ids may have holes (an
// id no text names); `size()` is one past the highest id.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kivo::kit_local_lm_tokenizer {

using TokenID = std::int32_t;

class Vocabulary {
 public:
  // Ids at or above this are refused, and so are ids spread far beyond the number of tokens: an id
  // sizes the id table.
  static constexpr TokenID maxTokenID = 1 << 24;

  // Collects entries before `finish()`; a later entry for the same text or id wins.
  void add(std::string_view text, TokenID id);
  void finish();

  std::optional<TokenID> find(std::string_view text) const {
    auto it = byText_.find(text);
    if (it == byText_.end()) return std::nullopt;
    return it->second;
  }
  std::optional<std::string_view> text(TokenID id) const {
    if (id < 0 || static_cast<std::size_t>(id) >= spans_.size() || spans_[id].length < 0) return std::nullopt;
    return std::string_view(arena_).substr(spans_[id].offset, static_cast<std::size_t>(spans_[id].length));
  }
  std::size_t size() const { return spans_.size(); }

 private:
  struct Span {
    std::size_t offset = 0;
    std::int64_t length = -1;
  };
  struct Entry {
    std::size_t offset;
    std::size_t length;
    TokenID id;
  };
  std::vector<Entry> pending_;  // texts already in the arena
  std::string arena_;
  std::vector<Span> spans_;
  std::unordered_map<std::string_view, TokenID> byText_;
};

}  // namespace kivo::kit_local_lm_tokenizer
