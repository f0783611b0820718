/*
 * Finds fixed patterns in text with a byte trie: adding a pattern grows the trie, and splitting
 * walks it from each candidate position. Node 0 is the root, whose children sit in a 256-entry
 * table because every walk begins there; other nodes keep short sorted lists. Sections are views
 * into the text passed in, which must outlive them.
 */
#include "KitLocalLMTokenizer/AddedTokens.hpp"

#include <algorithm>

namespace kivo::kit_local_lm_tokenizer {

std::int32_t AddedTokenSplitter::child(std::int32_t node, unsigned char byte) const {
  if (node == 0) return rootChildren_[byte];
  const auto& children = nodes_[node].children;
  auto it = std::lower_bound(children.begin(), children.end(), byte,
                             [](const auto& entry, unsigned char value) { return entry.first < value; });
  // lower_bound may stop at a larger byte, hence the equality test.
  return it != children.end() && it->first == byte ? it->second : -1;
}

void AddedTokenSplitter::add(std::string_view pattern, std::int32_t token) {
  if (pattern.empty()) return;
  std::int32_t node = 0;
  for (unsigned char byte : pattern) {
    std::int32_t next = child(node, byte);
    if (next < 0) {
      next = static_cast<std::int32_t>(nodes_.size());
      nodes_.push_back(Node{});
      if (node == 0) {
        rootChildren_[byte] = next;
      } else {
        // Taken only after the push_back above, which may move the nodes and leave an earlier
        // reference dangling.
        auto& children = nodes_[node].children;
        auto it = std::lower_bound(children.begin(), children.end(), byte,
                                   [](const auto& entry, unsigned char value) { return entry.first < value; });
        children.insert(it, {byte, next});
      }
    }
    node = next;
  }
  // A pattern added twice keeps the later token.
  nodes_[node].token = token;
}

std::vector<TextSection> AddedTokenSplitter::split(std::string_view text) const {
  std::vector<TextSection> sections;
  if (empty()) {
    if (!text.empty()) sections.push_back({text, -1});
    return sections;
  }
  std::size_t start = 0;
  std::size_t position = 0;
  while (position < text.size()) {
    std::int32_t node = rootChildren_[static_cast<unsigned char>(text[position])];
    std::int32_t matched = -1;
    std::size_t matchEnd = 0;
    std::size_t cursor = position + 1;
    // The walk goes on past a match to look for a longer one. With "ab" and "abcd", the text
    // "abcx" records "ab" ending at 2, fails at "x" and falls back to that match.
    while (node >= 0) {
      if (nodes_[node].token >= 0) {
        matched = nodes_[node].token;
        matchEnd = cursor;
      }
      if (cursor >= text.size()) break;
      node = child(node, static_cast<unsigned char>(text[cursor]));
      ++cursor;
    }
    if (matched >= 0) {
      if (position > start) sections.push_back({text.substr(start, position - start), -1});
      sections.push_back({text.substr(position, matchEnd - position), matched});
      position = matchEnd;
      start = position;
    } else {
      // The byte stays in the plain run that began at start.
      ++position;
    }
  }
  if (start < text.size()) sections.push_back({text.substr(start), -1});
  return sections;
}

}  // namespace kivo::kit_local_lm_tokenizer
