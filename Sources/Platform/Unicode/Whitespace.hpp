#pragma once

// The platform's two white-space sets, by scalar value:
// - `isWhitespace`: space separators (general category Zs: U+0020, U+00A0, U+1680, U+2000...U+200A,
//   U+202F, U+205F, U+3000) and the tab U+0009. No line breaks.
// - `isWhitespaceOrNewline`: the Unicode White_Space property, that is the above plus U+000A...U+000D,
//   U+0085, U+2028 and U+2029.
// Trimming works on scalars: a combining mark after a trimmed blank stays.

#include <string>
#include <string_view>

namespace kivo::platform::unicode {

bool isWhitespace(char32_t scalar) noexcept;
bool isWhitespaceOrNewline(char32_t scalar) noexcept;

std::string trimWhitespace(std::string_view utf8);
std::string trimWhitespaceAndNewlines(std::string_view utf8);
// Whether trimWhitespaceAndNewlines leaves nothing of the text, without making the trimmed copy.
bool isWhitespaceAndNewlinesOnly(std::string_view utf8) noexcept;

}  // namespace kivo::platform::unicode
