#pragma once

// The trimming that the character-set helpers share (internal to Platform/Unicode).

#include <string>
#include <string_view>

#include "Platform/Unicode/UTF8.hpp"

namespace kivo::platform::unicode::detail {

inline constexpr bool isContinuation(unsigned char byte) noexcept { return (byte & 0xC0) == 0x80; }

// Where the leading run of valid scalars that match ends.
template <typename Predicate>
std::size_t leadingScalarsEnd(std::string_view text, Predicate matches) noexcept {
  std::size_t end = 0;
  while (end < text.size()) {
    const DecodedScalar scalar = decodeUTF8(text, end);
    if (!scalar.valid || !matches(scalar.value)) break;
    end += scalar.length;
  }
  return end;
}

template <typename Predicate>
std::string trimScalars(std::string_view text, Predicate matches) {
  const std::size_t begin = leadingScalarsEnd(text, matches);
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

}  // namespace kivo::platform::unicode::detail
