#pragma once

// User-perceived characters: extended grapheme clusters of Unicode text segmentation (UAX #29),
// as the platform's string type counts them. An emoji with a skin-tone modifier, a ZWJ family, a
// flag, a letter with combining marks and CR LF are each one character. Ill-formed UTF-8 reads as
// U+FFFD (see UTF8.hpp); the returned texts are the original bytes.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::platform::unicode {

std::size_t graphemeCount(std::string_view utf8);

// Byte offsets of every character boundary, from 0 to utf8.size() inclusive (just {0} when empty).
std::vector<std::size_t> graphemeBoundaries(std::string_view utf8);

// The characters in order.
std::vector<std::string> graphemeClusters(std::string_view utf8);

// The first `count` characters (the whole text when it has fewer).
std::string graphemePrefix(std::string_view utf8, std::size_t count);

// `length` characters from character `start` on, clipped to the text.
std::string graphemeSubstring(std::string_view utf8, std::size_t start, std::size_t length);

// Byte offset where character `index` starts (utf8.size() when index is the count or more).
std::size_t graphemeByteOffset(std::string_view utf8, std::size_t index);

}  // namespace kivo::platform::unicode
