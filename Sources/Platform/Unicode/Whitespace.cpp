#include "Platform/Unicode/Whitespace.hpp"

#include <unicode/uchar.h>

#include "Platform/Unicode/UTF8.hpp"

namespace kivo::platform::unicode {

namespace {

constexpr bool isContinuation(unsigned char byte) noexcept { return (byte & 0xC0) == 0x80; }

template <typename Predicate>
std::string trim(std::string_view text, Predicate matches) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const DecodedScalar scalar = decodeUTF8(text, begin);
    if (!scalar.valid || !matches(scalar.value)) break;
    begin += scalar.length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // The last scalar starts at the nearest lead byte, at most three bytes back.
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && isContinuation(static_cast<unsigned char>(text[start]))) --start;
    const DecodedScalar scalar = decodeUTF8(text, start);
    if (!scalar.valid || start + scalar.length != end || !matches(scalar.value)) break;
    end = start;
  }
  return std::string(text.substr(begin, end - begin));
}

}  // namespace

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
  return trim(utf8, [](char32_t scalar) { return isWhitespace(scalar); });
}

std::string trimWhitespaceAndNewlines(std::string_view utf8) {
  return trim(utf8, [](char32_t scalar) { return isWhitespaceOrNewline(scalar); });
}

}  // namespace kivo::platform::unicode
