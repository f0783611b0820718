#pragma once

// Unicode normalisation forms of UTF-8 text. Ill-formed UTF-8 is repaired first (see UTF8.hpp).

#include <string>
#include <string_view>

namespace kivo::platform::unicode {

// Canonical composition (NFC): the form in which canonically equivalent texts ("é" as one scalar
// or as "e" and a combining accent) are the same bytes, so that their byte order is the order of
// their code points.
std::string canonicalComposition(std::string_view utf8);

}  // namespace kivo::platform::unicode
