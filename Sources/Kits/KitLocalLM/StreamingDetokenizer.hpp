#pragma once

#include <string>
#include <vector>

#include "KitLocalLM/Tokenizing.hpp"

namespace kivo::kit_local_lm {

// Turns generated tokens into text as they come, in whole UTF-8 characters: a token that ends
// inside a character is held until the character is complete. Decodes a short window behind the
// last token, so that decoders which treat a text's first token apart (metaspace) stay right.
class StreamingDetokenizer {
 public:
  explicit StreamingDetokenizer(const Tokenizing& tokenizer) : tokenizer_(tokenizer) {}

  // The text the token completes (possibly empty).
  std::string add(TokenID token);
  // Whatever is held back, even an incomplete character.
  std::string finish();

 private:
  const Tokenizing& tokenizer_;
  std::vector<TokenID> window_;
  std::size_t emitted_ = 0;  // bytes of the window's text already handed out (or owed to the anchor)
};

}  // namespace kivo::kit_local_lm
