#pragma once

// Text search that treats canonically equivalent Unicode sequences as equal and matches whole
// characters (extended grapheme clusters) only: "e" + U+0301 matches "é", and "\nb" is not found
// inside "\r\nb", whose CR LF is one character. Internal to the kit.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kivo::kit_file_system::detail {

// The canonical decomposition (NFD) of a text.
std::string canonicalDecomposition(std::string_view text);
bool canonicallyEqual(std::string_view a, std::string_view b);

class CanonicalText {
 public:
  explicit CanonicalText(std::string_view text);

  // The byte range of the first occurrence of `pattern` that starts at or after the byte offset
  // `from` (a character boundary); absent when there is none or the pattern is empty.
  std::optional<std::pair<std::size_t, std::size_t>> find(std::string_view pattern, std::size_t from = 0) const;

  std::size_t characterCount() const;
  // The number of characters before the character boundary `byteOffset`.
  std::size_t characterIndex(std::size_t byteOffset) const;
  // Where character `index` starts (the text's size for the count or more).
  std::size_t byteOffset(std::size_t index) const;

 private:
  std::string_view text_;
  bool ascii_;
  // Only for text beyond ASCII: the character boundaries, and each character's decomposition laid
  // end to end with its start offsets.
  std::vector<std::size_t> boundaries_;
  std::string decomposed_;
  std::vector<std::size_t> decomposedStarts_;
};

}  // namespace kivo::kit_file_system::detail
