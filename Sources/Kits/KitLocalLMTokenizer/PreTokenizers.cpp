/*
 * Cuts pieces of text into smaller ones by regex matches. Most of the splitters go through
 * splitEach, which collects a pattern's matches in each piece and has splitRanges turn them into
 * the byte ranges to keep; the splitters differ in pattern, behaviour and inversion. Some also
 * rewrite the text, and whether that happens before or after the split matters. The list is
 * replaced in place, so a sequence feeds each step the pieces of the one before.
 */
#include "KitLocalLMTokenizer/PreTokenizers.hpp"

#include <algorithm>

#include "KitLocalLMTokenizer/ByteLevelAlphabet.hpp"

namespace kivo::kit_local_lm_tokenizer {

// Works in two passes: the text is first laid out as matches and the gaps between them, then those
// parts are kept, dropped or joined. `matches` must be in ascending order without overlaps.
// `invert` swaps the two roles, so that the gaps count as matches.
std::vector<MatchRange> splitRanges(std::string_view text, const std::vector<MatchRange>& matches,
                                    SplitBehavior behavior, bool invert) {
  struct Part {
    MatchRange range;
    bool isMatch;
  };
  std::vector<Part> parts;
  // At most one gap before each match, plus the tail.
  parts.reserve(matches.size() * 2 + 1);
  std::size_t previous = 0;
  for (const auto& match : matches) {
    if (match.begin > previous) parts.push_back({{previous, match.begin}, invert});
    parts.push_back({match, !invert});
    previous = match.end;
  }
  if (previous < text.size()) parts.push_back({{previous, text.size()}, invert});

  std::vector<MatchRange> out;
  out.reserve(parts.size());
  switch (behavior) {
    case SplitBehavior::removed:
      for (const auto& part : parts) {
        if (!part.isMatch) out.push_back(part.range);
      }
      break;
    case SplitBehavior::isolated:
      for (const auto& part : parts) out.push_back(part.range);
      break;
    // A match joins the part before it unless that is a match too: "a--b" with each "-" a match
    // gives "a-", "-", "b".
    case SplitBehavior::mergedWithPrevious: {
      bool previousMatch = false;
      for (const auto& part : parts) {
        if (part.isMatch && !previousMatch && !out.empty()) {
          out.back().end = part.range.end;
        } else {
          out.push_back(part.range);
        }
        previousMatch = part.isMatch;
      }
      break;
    }
    // The mirror image, walked from the end so that the part to join is already in `out`: "a--b"
    // gives "a", "-", "-b". The list is then turned back into text order.
    case SplitBehavior::mergedWithNext: {
      bool previousMatch = false;
      for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        if (it->isMatch && !previousMatch && !out.empty()) {
          out.back().begin = it->range.begin;
        } else {
          out.push_back(it->range);
        }
        previousMatch = it->isMatch;
      }
      std::reverse(out.begin(), out.end());
      break;
    }
    case SplitBehavior::contiguous: {
      bool previousMatch = false;
      // Marks that a part has been seen; without it a first part that is no match would equal the
      // initial previousMatch and extend an empty `out`.
      bool any = false;
      for (const auto& part : parts) {
        if (any && part.isMatch == previousMatch) {
          out.back().end = part.range.end;
        } else {
          out.push_back(part.range);
        }
        any = true;
        previousMatch = part.isMatch;
      }
      break;
    }
  }
  // Empty matches are dropped only now, so that they still cut the text: an isolated empty match
  // at 2 in "abcd" gives "ab" and "cd".
  std::erase_if(out, [](const MatchRange& range) { return range.begin == range.end; });
  return out;
}

namespace {

// Replaces each piece by its parts; a part keeps `beginsInput` only when it starts its piece.
void splitEach(std::vector<PreToken>& pieces, const Regex& pattern, SplitBehavior behavior, bool invert) {
  std::vector<PreToken> out;
  out.reserve(pieces.size());
  std::vector<MatchRange> found;
  for (auto& piece : pieces) {
    found.clear();
    pattern.appendMatches(piece.text, found);
    // Without a match the piece stays whole and can be moved instead of copied. Inverted removal
    // must not come this way: there the whole piece counts as a match and is dropped.
    if (found.empty() && behavior != SplitBehavior::removed && !invert) {
      if (!piece.text.empty()) out.push_back(std::move(piece));
      continue;
    }
    auto ranges = splitRanges(piece.text, found, behavior, invert);
    // Growing to at least double keeps the number of reallocations low; reserving the exact need
    // for every piece could move the list each time.
    if (out.capacity() < out.size() + ranges.size())
      out.reserve(std::max(out.size() + ranges.size(), 2 * out.capacity()));
    for (const auto& range : ranges) {
      // If a leading part was removed, no piece keeps the flag: the "a" of " a" starts at 1, not
      // 0.
      out.push_back({piece.text.substr(range.begin, range.end - range.begin), piece.beginsInput && range.begin == 0});
    }
  }
  pieces = std::move(out);
}

class SplitPreTokenizer final : public PreTokenizer {
 public:
  SplitPreTokenizer(Regex pattern, SplitBehavior behavior, bool invert)
      : pattern_(std::move(pattern)), behavior_(behavior), invert_(invert) {}
  void split(std::vector<PreToken>& pieces) const override { splitEach(pieces, pattern_, behavior_, invert_); }

 private:
  Regex pattern_;
  SplitBehavior behavior_;
  bool invert_;
};

class ByteLevelPreTokenizer final : public PreTokenizer {
 public:
  // The pattern lets a word take one space before it, and its `\s+(?!\S)` leaves the last space of
  // a run to the next word: "a  b" gives "a", " ", " b". Without the regex the pieces stay whole
  // and are only encoded.
  ByteLevelPreTokenizer(bool addPrefixSpace, bool useRegex)
      : addPrefixSpace_(addPrefixSpace),
        pattern_(useRegex ? std::make_optional(Regex::pattern(
                                R"('s|'t|'re|'ve|'m|'ll|'d| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+|\s+(?!\S)|\s+)"))
                          : std::nullopt) {}
  void split(std::vector<PreToken>& pieces) const override {
    if (addPrefixSpace_) {
      // Every piece gets the space, not only the one that begins the input; an empty piece becomes
      // " ".
      for (auto& piece : pieces) {
        if (piece.text.empty() || piece.text.front() != ' ') piece.text.insert(piece.text.begin(), ' ');
      }
    }
    // Must run before the encoding, which turns a space into U+0120, a letter that `\p{L}` would
    // match as part of the word.
    if (pattern_) splitEach(pieces, *pattern_, SplitBehavior::isolated, false);
    const auto& alphabet = ByteLevelAlphabet::shared();
    std::string encoded;
    for (auto& piece : pieces) {
      encoded.clear();
      alphabet.appendEncoded(encoded, piece.text);
      // Swapping hands the old text's buffer back for the next piece.
      piece.text.swap(encoded);
    }
  }

 private:
  bool addPrefixSpace_;
  std::optional<Regex> pattern_;
};

class MetaspacePreTokenizer final : public PreTokenizer {
 public:
  // marker_ reads the member replacement_, which has to stay declared before it.
  MetaspacePreTokenizer(std::string replacement, PrependScheme scheme, bool split)
      : replacement_(std::move(replacement)),
        scheme_(scheme),
        split_(split),
        space_(Regex::literal(" ")),
        marker_(Regex::literal(replacement_)) {}
  void split(std::vector<PreToken>& pieces) const override {
    for (auto& piece : pieces) {
      // Replacing comes first, so a text that began with a space already starts with the marker
      // and gets no second one. With "_" as the marker and prepending on, "Hey there" and " Hey
      // there" both become "_Hey_there".
      piece.text = space_.replaceAll(piece.text, replacement_);
      bool prepend = scheme_ == PrependScheme::always || (scheme_ == PrependScheme::first && piece.beginsInput);
      if (prepend && !piece.text.starts_with(replacement_)) piece.text.insert(0, replacement_);
    }
    // Each marker opens the piece after it: "_a__b" gives "_a", "_", "_b".
    if (split_) splitEach(pieces, marker_, SplitBehavior::mergedWithNext, false);
  }

 private:
  std::string replacement_;
  PrependScheme scheme_;
  bool split_;
  Regex space_;
  Regex marker_;
};

class DigitsPreTokenizer final : public PreTokenizer {
 public:
  // For "ab123c", isolated gives "ab", "1", "2", "3", "c", while contiguous keeps "123" together.
  explicit DigitsPreTokenizer(bool individual)
      : behavior_(individual ? SplitBehavior::isolated : SplitBehavior::contiguous),
        digit_(Regex::pattern(R"(\p{N})")) {}
  void split(std::vector<PreToken>& pieces) const override { splitEach(pieces, digit_, behavior_, false); }

 private:
  SplitBehavior behavior_;
  Regex digit_;
};

class WhitespacePreTokenizer final : public PreTokenizer {
 public:
  WhitespacePreTokenizer() : words_(Regex::pattern(R"(\w+|[^\w\s]+)")) {}
  // The pattern finds what to keep, so the roles are inverted: the gaps count as matches and are
  // removed. "Hi, you!" gives "Hi", ",", "you", "!".
  void split(std::vector<PreToken>& pieces) const override { splitEach(pieces, words_, SplitBehavior::removed, true); }

 private:
  Regex words_;
};

class SequencePreTokenizer final : public PreTokenizer {
 public:
  explicit SequencePreTokenizer(std::vector<std::unique_ptr<PreTokenizer>> steps) : steps_(std::move(steps)) {}
  void split(std::vector<PreToken>& pieces) const override {
    // A later step sees the text as rewritten by earlier ones, so a pattern placed after the
    // byte-level step has to match encoded characters.
    for (const auto& step : steps_) step->split(pieces);
  }

 private:
  std::vector<std::unique_ptr<PreTokenizer>> steps_;
};

}  // namespace

std::unique_ptr<PreTokenizer> makeSplitPreTokenizer(Regex pattern, SplitBehavior behavior, bool invert) {
  return std::make_unique<SplitPreTokenizer>(std::move(pattern), behavior, invert);
}
std::unique_ptr<PreTokenizer> makeByteLevelPreTokenizer(bool addPrefixSpace, bool useRegex) {
  return std::make_unique<ByteLevelPreTokenizer>(addPrefixSpace, useRegex);
}
std::unique_ptr<PreTokenizer> makeMetaspacePreTokenizer(std::string replacement, PrependScheme scheme, bool split) {
  return std::make_unique<MetaspacePreTokenizer>(std::move(replacement), scheme, split);
}
std::unique_ptr<PreTokenizer> makeDigitsPreTokenizer(bool individualDigits) {
  return std::make_unique<DigitsPreTokenizer>(individualDigits);
}
std::unique_ptr<PreTokenizer> makeWhitespacePreTokenizer() { return std::make_unique<WhitespacePreTokenizer>(); }
std::unique_ptr<PreTokenizer> makeSequencePreTokenizer(std::vector<std::unique_ptr<PreTokenizer>> steps) {
  return std::make_unique<SequencePreTokenizer>(std::move(steps));
}

}  // namespace kivo::kit_local_lm_tokenizer
