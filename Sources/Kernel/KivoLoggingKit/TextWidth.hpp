#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kivo::logging_kit {

// Brings a UTF-8 text to exactly `width` UTF-16 code units: blanks are added on the right, or the
// text is cut after its first `width` units. A character that would be split by the cut (one
// outside the basic plane) is dropped and its place filled with a blank.
std::string fitToUtf16Width(std::string_view text, std::size_t width);

}  // namespace kivo::logging_kit
