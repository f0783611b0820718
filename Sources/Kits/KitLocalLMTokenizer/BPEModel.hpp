#pragma once

// The byte-pair-encoding model: a word's characters become tokens of the vocabulary, then the
// ranked merges join neighbours, lowest rank first and leftmost first among equal ranks (a priority
// queue per word). A character outside the vocabulary becomes its "<0xXX>" byte tokens when byte
// fallback is on, else the unknown token (runs of them fused into one when asked), else nothing.
// Results of short words are kept in a bounded cache shared by all threads; a batch of words takes
// the cache's lock once, and a thread that finds it taken tokenises its batch without the cache
// rather than wait.

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "KitLocalLMTokenizer/PreTokenizers.hpp"
#include "KitLocalLMTokenizer/Vocabulary.hpp"

namespace kivo::kit_local_lm_tokenizer {

struct BPEOptions {
  std::optional<TokenID> unknownID;
  std::string continuingSubwordPrefix;
  std::string endOfWordSuffix;
  bool fuseUnknown = false;
  bool byteFallback = false;
  bool ignoreMerges = false;  // a word that is a token as a whole is taken as it is
};

class BPEModel {
 public:
  static constexpr std::size_t cachedWordBytes = 256;
  static constexpr std::size_t cacheCapacity = 20'000;

  // `merges` in rank order; a merge naming a text outside the vocabulary, or whose joined text is
  // outside it, never applies. Of two merges of the same pair, the later one's rank holds.
  BPEModel(const Vocabulary& vocabulary, const std::vector<std::pair<std::string_view, std::string_view>>& merges,
           BPEOptions options);

  // Appends the tokens of each word in order.
  void tokenize(std::span<const PreToken> words, std::vector<TokenID>& out) const;

 private:
  struct Merge {
    std::uint32_t rank;
    TokenID result;
  };
  static std::uint64_t pairKey(TokenID left, TokenID right) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(left)) << 32) | static_cast<std::uint32_t>(right);
  }
  const Merge* findMerge(TokenID left, TokenID right) const;
  void mergeWord(std::string_view word, std::vector<TokenID>& out) const;

  const Vocabulary& vocabulary_;
  BPEOptions options_;
  // Open addressing over pair keys, sized to a power of two at least twice the merge count; key and
  // merge side by side, so that a probe touches one cache line.
  struct Slot {
    std::uint64_t key;
    Merge merge;
  };
  std::vector<Slot> mergeSlots_;
  std::uint64_t mergeMask_ = 0;
  std::array<std::optional<TokenID>, 256> byteTokens_{};

  mutable std::mutex cacheMutex_;
  struct WordHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view word) const noexcept { return std::hash<std::string_view>{}(word); }
  };
  mutable std::unordered_map<std::string, std::vector<TokenID>, WordHash, std::equal_to<>> cache_;
};

}  // namespace kivo::kit_local_lm_tokenizer
