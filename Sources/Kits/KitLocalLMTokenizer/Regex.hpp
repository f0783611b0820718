#pragma once

// A compiled PCRE2 pattern in UTF + UCP mode (`\p{L}`, `\s`, `(?i:...)` and look-arounds as the
// tokenizer files write them), JIT-compiled where the machine allows. Patterns come from untrusted
// files, so compilation is capped in length and every match runs under a match and depth limit; a
// pattern that hits a limit throws `TokenizerError` instead of running away. Subjects must be valid
// UTF-8 (the tokenizer repairs its input first). A `Regex` is immutable and may be used from several
// threads at once.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::kit_local_lm_tokenizer {

struct MatchRange {
  std::size_t begin = 0;
  std::size_t end = 0;
};

class Regex {
 public:
  static Regex pattern(std::string_view source);
  // Matches the text itself, nothing in it is special.
  static Regex literal(std::string_view text);

  // Every non-empty, non-overlapping match from left to right (after an empty match the search
  // goes on one character further).
  std::vector<MatchRange> matches(std::string_view subject) const;
  void appendMatches(std::string_view subject, std::vector<MatchRange>& out) const;

  // Each match replaced by `replacement`, taken literally.
  std::string replaceAll(std::string_view subject, std::string_view replacement) const;

  struct Compiled;  // the PCRE2 code, opaque here

 private:
  explicit Regex(std::shared_ptr<const Compiled> compiled);
  std::shared_ptr<const Compiled> compiled_;
};

}  // namespace kivo::kit_local_lm_tokenizer
