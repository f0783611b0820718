#include "Platform/Unicode/Whitespace.hpp"

#include <unicode/uchar.h>

#include "Platform/Unicode/ScalarTrim.hpp"

namespace kivo::platform::unicode {

bool isWhitespace(char32_t scalar) noexcept {
  if (scalar == U' ' || scalar == U'\t') return true;
  if (scalar < 0x80) return false;
  return u_charType(static_cast<UChar32>(scalar)) == U_SPACE_SEPARATOR;
}

bool isWhitespaceOrNewline(char32_t scalar) noexcept {
  if (scalar < 0x80) return scalar == U' ' || (scalar >= U'\t' && scalar <= U'\r');
  return u_isUWhiteSpace(static_cast<UChar32>(scalar));
}

std::string trimWhitespace(std::string_view utf8) {
  return detail::trimScalars(utf8, [](char32_t scalar) { return isWhitespace(scalar); });
}

std::string trimWhitespaceAndNewlines(std::string_view utf8) {
  return detail::trimScalars(utf8, [](char32_t scalar) { return isWhitespaceOrNewline(scalar); });
}

bool isWhitespaceAndNewlinesOnly(std::string_view utf8) noexcept {
  // Trimming leaves nothing exactly when the leading blanks run to the end.
  return detail::leadingScalarsEnd(utf8, [](char32_t scalar) { return isWhitespaceOrNewline(scalar); }) ==
         utf8.size();
}

}  // namespace kivo::platform::unicode
