/*
 * Turns words into token ids by byte-pair merging. The constructor resolves the merge list into an
 * open-addressing hash table from id pairs to rank and result; tokenizing then looks each word up
 * in a cache and otherwise splits it into characters and joins neighbours, lowest rank first. The
 * cache is changed from const methods, so it is touched only while its mutex is held.
 */
#include "KitLocalLMTokenizer/BPEModel.hpp"

#include <array>
#include <cstdio>
#include <queue>

#include "Platform/Unicode/UTF8.hpp"

namespace kivo::kit_local_lm_tokenizer {

namespace {

// Marks a free slot, so the table relies on no real pair having this key.
constexpr std::uint64_t emptyKey = ~std::uint64_t{0};

// Carries the high bits of a key down into the low ones, the only bits that mergeMask_ keeps when
// a slot is chosen.
std::uint64_t mix(std::uint64_t key) {
  key ^= key >> 33;
  key *= 0xff51afd7ed558ccdULL;
  key ^= key >> 33;
  key *= 0xc4ceb9fe1a85ec53ULL;
  key ^= key >> 33;
  return key;
}

}  // namespace

BPEModel::BPEModel(const Vocabulary& vocabulary,
                   const std::vector<std::pair<std::string_view, std::string_view>>& merges, BPEOptions options)
    : vocabulary_(vocabulary), options_(std::move(options)) {
  // The capacity is a power of two, so the mask can replace a modulo, and at least twice the
  // number of merges, so a probe always reaches a free slot: 100 merges give 256 slots.
  std::size_t capacity = 16;
  while (capacity < merges.size() * 2) capacity <<= 1;
  mergeSlots_.assign(capacity, Slot{emptyKey, Merge{0, 0}});
  mergeMask_ = capacity - 1;
  std::string joined;
  for (std::size_t rank = 0; rank < merges.size(); ++rank) {
    const auto& [left, right] = merges[rank];
    auto leftID = vocabulary.find(left);
    auto rightID = vocabulary.find(right);
    joined.assign(left);
    joined.append(right);
    // The right part loses its prefix inside a joined token: with the prefix "##", "un" and
    // "##able" are looked up as "unable".
    if (!options_.continuingSubwordPrefix.empty() && right.starts_with(options_.continuingSubwordPrefix)) {
      joined.assign(left);
      joined.append(right.substr(options_.continuingSubwordPrefix.size()));
    }
    auto resultID = vocabulary.find(joined);
    // A skipped merge still uses up its rank, so the order of the others is unchanged. A pair
    // listed twice ends up with the later rank.
    if (!leftID || !rightID || !resultID) continue;
    std::uint64_t key = pairKey(*leftID, *rightID);
    std::uint64_t slot = mix(key) & mergeMask_;
    while (mergeSlots_[slot].key != emptyKey && mergeSlots_[slot].key != key) slot = (slot + 1) & mergeMask_;
    mergeSlots_[slot] = Slot{key, Merge{static_cast<std::uint32_t>(rank), *resultID}};
  }
  if (options_.byteFallback) {
    char name[8];
    for (int byte = 0; byte < 256; ++byte) {
      // Byte 10 is looked up as "<0x0A>"; a name the vocabulary lacks leaves its entry empty.
      std::snprintf(name, sizeof name, "<0x%02X>", byte);
      byteTokens_[byte] = vocabulary.find(name);
    }
  }
}

const BPEModel::Merge* BPEModel::findMerge(TokenID left, TokenID right) const {
  std::uint64_t key = pairKey(left, right);
  std::uint64_t slot = mix(key) & mergeMask_;
  while (true) {
    const Slot& stored = mergeSlots_[slot];
    if (stored.key == key) return &stored.merge;
    if (stored.key == emptyKey) return nullptr;
    slot = (slot + 1) & mergeMask_;
  }
}

void BPEModel::tokenize(std::span<const PreToken> words, std::vector<TokenID>& out) const {
  // Held for the whole call if it is free; a concurrent call does not wait but works without the
  // cache.
  std::unique_lock lock(cacheMutex_, std::try_to_lock);
  for (const PreToken& piece : words) {
    const std::string& word = piece.text;
    if (word.empty()) continue;
    // The cache first: it is small and hot, and holds whole-word tokens too.
    const bool cacheable = lock.owns_lock() && word.size() < cachedWordBytes;
    if (cacheable) {
      auto it = cache_.find(std::string_view(word));
      if (it != cache_.end()) {
        out.insert(out.end(), it->second.begin(), it->second.end());
        continue;
      }
    }
    // Remembers where this word's ids begin, since out already holds those of earlier words and
    // only the new ones may be cached.
    std::size_t first = out.size();
    std::optional<TokenID> whole;
    if (options_.ignoreMerges) whole = vocabulary_.find(word);
    if (whole) {
      out.push_back(*whole);
    } else {
      mergeWord(word, out);
    }
    if (cacheable) {
      // A full cache is emptied in one go, which bounds its size without tracking use.
      if (cache_.size() >= cacheCapacity) cache_.clear();
      cache_.emplace(word, std::vector<TokenID>(out.begin() + static_cast<std::ptrdiff_t>(first), out.end()));
    }
  }
}

// The symbols form a doubly linked list of indices inside a vector, so a merge only relinks
// neighbours and moves nothing, and positions held in the queue stay valid.
void BPEModel::mergeWord(std::string_view word, std::vector<TokenID>& out) const {
  struct Symbol {
    TokenID id;
    std::int32_t previous;
    std::int32_t next;
    bool alive;
  };
  std::vector<Symbol> symbols;
  symbols.reserve(word.size());
  bool lastWasUnknown = false;
  std::string piece;
  auto push = [&](TokenID id) {
    auto index = static_cast<std::int32_t>(symbols.size());
    symbols.push_back({id, index - 1, index + 1, true});
  };
  std::size_t offset = 0;
  while (offset < word.size()) {
    std::size_t length = platform::unicode::decodeUTF8(word, offset).length;
    // Guarantees progress, as a length of 0 would repeat this offset forever.
    if (length == 0) length = 1;
    std::string_view character = word.substr(offset, length);
    bool isFirst = offset == 0;
    offset += length;
    bool isLast = offset >= word.size();
    std::optional<TokenID> id;
    if (options_.continuingSubwordPrefix.empty() && options_.endOfWordSuffix.empty()) {
      id = vocabulary_.find(character);
    } else {
      piece.clear();
      // With only the suffix "</w>" set, "ab" is looked up as "a" and "b</w>"; a single character
      // is both first and last.
      if (!isFirst) piece.append(options_.continuingSubwordPrefix);
      piece.append(character);
      if (isLast) piece.append(options_.endOfWordSuffix);
      id = vocabulary_.find(piece);
    }
    if (id) {
      push(*id);
      lastWasUnknown = false;
      continue;
    }
    if (options_.byteFallback) {
      // Fallback is all or nothing: a three-byte character becomes three symbols, or none if one
      // of its bytes has no token.
      bool all = true;
      for (unsigned char byte : character) all = all && byteTokens_[byte].has_value();
      if (all) {
        for (unsigned char byte : character) push(*byteTokens_[byte]);
        lastWasUnknown = false;
        continue;
      }
    }
    // Without an unknown id the character is dropped and its neighbours become adjacent, so they
    // may merge.
    if (options_.unknownID) {
      if (!(options_.fuseUnknown && lastWasUnknown)) push(*options_.unknownID);
      lastWasUnknown = true;
    }
  }
  if (symbols.empty()) return;
  // push links each symbol to a successor in advance; the last one has none.
  symbols.back().next = -1;

  struct Candidate {
    std::uint32_t rank;
    std::int32_t position;
    TokenID result;
    bool operator>(const Candidate& other) const {
      return rank != other.rank ? rank > other.rank : position > other.position;
    }
  };
  // std::greater puts the lowest rank on top, and the leftmost position among equal ranks.
  std::priority_queue<Candidate, std::vector<Candidate>, std::greater<>> queue;
  for (std::size_t i = 0; i + 1 < symbols.size(); ++i) {
    if (const Merge* merge = findMerge(symbols[i].id, symbols[i + 1].id)) {
      queue.push({merge->rank, static_cast<std::int32_t>(i), merge->result});
    }
  }
  while (!queue.empty()) {
    Candidate top = queue.top();
    queue.pop();
    Symbol& left = symbols[top.position];
    if (!left.alive || left.next < 0) continue;
    Symbol& right = symbols[left.next];
    // Entries are not removed when a neighbour changes, so the pair is looked up afresh. If "bc"
    // outranks "ab" in "abc", the queued "ab" later finds "a" beside "bc" and is dropped unless
    // that pair gives the same result.
    const Merge* current = findMerge(left.id, right.id);
    if (current == nullptr || current->result != top.result) continue;  // a stale entry
    left.id = top.result;
    right.alive = false;
    left.next = right.next;
    if (right.next >= 0) symbols[right.next].previous = top.position;
    // Only the pairs on either side of the merged symbol are new, so only they are queued.
    if (left.previous >= 0) {
      if (const Merge* merge = findMerge(symbols[left.previous].id, left.id)) {
        queue.push({merge->rank, left.previous, merge->result});
      }
    }
    if (left.next >= 0) {
      if (const Merge* merge = findMerge(left.id, symbols[left.next].id)) {
        queue.push({merge->rank, top.position, merge->result});
      }
    }
  }
  // A merge keeps its left symbol, so index 0 always survives and heads the list.
  for (std::int32_t index = 0; index >= 0; index = symbols[index].next) out.push_back(symbols[index].id);
}

}  // namespace kivo::kit_local_lm_tokenizer
