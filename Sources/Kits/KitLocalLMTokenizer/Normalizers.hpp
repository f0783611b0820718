#pragma once

// Normalisers of a tokenizer file: the text of each section between added tokens passes through one
// before it is pre-tokenised. NFC and NFKC run through ICU; Lowercase is the full, locale-free
// mapping; Strip trims Unicode white space.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KitLocalLMTokenizer/Regex.hpp"

namespace kivo::kit_local_lm_tokenizer {

class Normalizer {
 public:
  virtual ~Normalizer() = default;
  virtual std::string normalize(std::string text) const = 0;
};

enum class UnicodeForm { nfc, nfkc };

// Where the leading white space of a text ends and where its trailing white space starts (the
// Unicode White_Space property); Strip and the added tokens' lstrip and rstrip trim by these.
std::size_t leadingWhitespaceEnd(std::string_view text);
std::size_t trailingWhitespaceStart(std::string_view text);

std::unique_ptr<Normalizer> makeUnicodeNormalizer(UnicodeForm form);
std::unique_ptr<Normalizer> makeLowercaseNormalizer();
std::unique_ptr<Normalizer> makeStripNormalizer(bool left, bool right);
// Prepends to a non-empty text.
std::unique_ptr<Normalizer> makePrependNormalizer(std::string prefix);
std::unique_ptr<Normalizer> makeReplaceNormalizer(Regex pattern, std::string content);
std::unique_ptr<Normalizer> makeSequenceNormalizer(std::vector<std::unique_ptr<Normalizer>> steps);

}  // namespace kivo::kit_local_lm_tokenizer
