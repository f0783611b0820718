#pragma once

// Added tokens (specials like "<|im_end|>" and plain ones like "<think>") are cut out of the text
// before the model runs: at each position the longest added token that starts there wins, scanning
// left to right. Tokens marked `normalized` are looked for in the normalised text, the others in the
// text as given.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "KitLocalLMTokenizer/Vocabulary.hpp"

namespace kivo::kit_local_lm_tokenizer {

struct AddedToken {
  std::string content;
  TokenID id = 0;
  bool special = false;
  bool lstrip = false;  // white space before it is dropped
  bool rstrip = false;  // white space after it is dropped
  bool normalized = true;
};

struct TextSection {
  std::string_view text;
  std::int32_t addedToken = -1;  // index into the splitter's tokens, or -1 for plain text
};

class AddedTokenSplitter {
 public:
  // `patterns[i]` is what token `tokens[i]` is found by (its content, or its normalised content).
  void add(std::string_view pattern, std::int32_t token);
  bool empty() const { return nodes_.size() <= 1; }

  std::vector<TextSection> split(std::string_view text) const;

 private:
  struct Node {
    std::vector<std::pair<unsigned char, std::int32_t>> children;  // sorted by byte
    std::int32_t token = -1;
  };
  std::int32_t child(std::int32_t node, unsigned char byte) const;
  std::vector<Node> nodes_{Node{}};
  std::array<std::int32_t, 256> rootChildren_ = makeEmptyRoot();
  static std::array<std::int32_t, 256> makeEmptyRoot() {
    std::array<std::int32_t, 256> root{};
    root.fill(-1);
    return root;
  }
};

}  // namespace kivo::kit_local_lm_tokenizer
