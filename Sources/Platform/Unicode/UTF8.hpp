#pragma once

// UTF-8 helpers. Texts are `std::string` / `std::string_view` holding UTF-8. Every function here
// accepts ill-formed input and reads it as the Unicode standard's conversion does: each maximal
// ill-formed subsequence (the longest start of a valid sequence, or else one byte) stands for one
// U+FFFD. Byte offsets always refer to the text as given.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kivo::platform::unicode {

inline constexpr char32_t replacementCharacter = U'\uFFFD';

struct DecodedScalar {
  char32_t value = replacementCharacter;  // U+FFFD when not valid
  std::uint8_t length = 0;                // bytes taken, 1...4 (0 only at the end of the text)
  bool valid = false;
};

// Decodes the scalar starting at `offset` (which must be < text.size() for a non-empty result).
DecodedScalar decodeUTF8(std::string_view text, std::size_t offset) noexcept;

// Appends the UTF-8 form of a scalar value (a surrogate or a value above U+10FFFF appends U+FFFD).
void appendUTF8(std::string& out, char32_t scalar);

bool isValidUTF8(std::string_view text) noexcept;

// The text with every maximal ill-formed subsequence replaced by U+FFFD; valid text is returned
// unchanged.
std::string repairUTF8(std::string_view text);

// Length in UTF-16 code units: 2 for each scalar above U+FFFF, 1 for every other scalar and for
// each ill-formed subsequence.
std::size_t utf16Length(std::string_view text) noexcept;

// The UTF-16 offset of a byte offset; nothing when the byte offset is past the end or falls inside a
// scalar's sequence.
std::optional<std::size_t> utf16OffsetForUTF8Offset(std::string_view text, std::size_t byteOffset) noexcept;

// The byte offset of a UTF-16 offset; nothing when it is past the end or falls between the two
// halves of a surrogate pair.
std::optional<std::size_t> utf8OffsetForUTF16Offset(std::string_view text, std::size_t utf16Offset) noexcept;

// The longest prefix of at most `maxBytes` bytes that does not end inside a UTF-8 sequence.
std::string truncateUTF8(std::string_view text, std::size_t maxBytes);

}  // namespace kivo::platform::unicode
