#pragma once

// Pre-tokenisers: each splits the pieces of one section into smaller pieces (and may rewrite them)
// before the model sees them. A piece remembers whether it begins the whole input text, which
// Metaspace's "first" scheme asks.

#include <memory>
#include <string>
#include <vector>

#include "KitLocalLMTokenizer/Regex.hpp"

namespace kivo::kit_local_lm_tokenizer {

struct PreToken {
  std::string text;
  bool beginsInput = false;
};

// How a Split keeps the pieces its pattern finds.
enum class SplitBehavior { removed, isolated, mergedWithPrevious, mergedWithNext, contiguous };

class PreTokenizer {
 public:
  virtual ~PreTokenizer() = default;
  virtual void split(std::vector<PreToken>& pieces) const = 0;
};

enum class PrependScheme { always, first, never };

std::unique_ptr<PreTokenizer> makeSplitPreTokenizer(Regex pattern, SplitBehavior behavior, bool invert);
std::unique_ptr<PreTokenizer> makeByteLevelPreTokenizer(bool addPrefixSpace, bool useRegex);
std::unique_ptr<PreTokenizer> makeMetaspacePreTokenizer(std::string replacement, PrependScheme scheme, bool split);
std::unique_ptr<PreTokenizer> makeDigitsPreTokenizer(bool individualDigits);
std::unique_ptr<PreTokenizer> makeWhitespacePreTokenizer();
std::unique_ptr<PreTokenizer> makeSequencePreTokenizer(std::vector<std::unique_ptr<PreTokenizer>> steps);

// The pieces of `text` for the matches of a pattern, kept as `behavior` says (empty pieces dropped).
// Exposed for the tests of the five behaviours.
std::vector<MatchRange> splitRanges(std::string_view text, const std::vector<MatchRange>& matches,
                                    SplitBehavior behavior, bool invert);

}  // namespace kivo::kit_local_lm_tokenizer
