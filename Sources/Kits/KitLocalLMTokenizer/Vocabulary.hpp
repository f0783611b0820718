#pragma once

// Token texts and ids of one tokenizer: the model's vocabulary with the added tokens over it. Texts
// live in one arena; lookups by text go through an open-addressing table of ids (with a hash tag
// each, so that a probe rarely reads a text it does not want). Ids may have holes (an id no text
// names); `size()` is one past the highest id.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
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
    if (slots_.empty()) return std::nullopt;
    std::uint64_t hash = std::hash<std::string_view>{}(text);
    auto tag = static_cast<std::uint32_t>(hash >> 32);
    for (std::uint64_t slot = hash & mask_;; slot = (slot + 1) & mask_) {
      const Slot& entry = slots_[slot];
      if (entry.id < 0) return std::nullopt;
      if (entry.tag == tag && this->text(entry.id) == text) return entry.id;
    }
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
  struct Slot {
    std::uint32_t tag = 0;
    TokenID id = -1;  // -1: empty
  };
  std::vector<Slot> slots_;
  std::uint64_t mask_ = 0;
};

}  // namespace kivo::kit_local_lm_tokenizer
