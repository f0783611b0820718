#pragma once

// Decoders turn the texts of token ids back into text, each step working on the list of pieces.
// Byte sequences that are not valid UTF-8 (a byte-level or byte-fallback token cut in the middle of
// a character) come out with U+FFFD for each maximal ill-formed subsequence.

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "KitLocalLMTokenizer/PreTokenizers.hpp"
#include "KitLocalLMTokenizer/Regex.hpp"

namespace kivo::kit_local_lm_tokenizer {

class Decoder {
 public:
  virtual ~Decoder() = default;
  virtual void decode(std::vector<std::string>& pieces) const = 0;
};

// Added tokens (`addedTokens`, their texts) pass through as they are; runs of other pieces are read
// back from the byte-level alphabet.
std::unique_ptr<Decoder> makeByteLevelDecoder(std::shared_ptr<const std::unordered_set<std::string>> addedTokens);
std::unique_ptr<Decoder> makeMetaspaceDecoder(std::string replacement, PrependScheme scheme);
std::unique_ptr<Decoder> makeByteFallbackDecoder();
std::unique_ptr<Decoder> makeFuseDecoder();
// Drops up to `start` leading and `stop` trailing `content` characters of each piece.
std::unique_ptr<Decoder> makeStripDecoder(std::string content, std::size_t start, std::size_t stop);
std::unique_ptr<Decoder> makeReplaceDecoder(Regex pattern, std::string content);
std::unique_ptr<Decoder> makeSequenceDecoder(std::vector<std::unique_ptr<Decoder>> steps);

}  // namespace kivo::kit_local_lm_tokenizer
