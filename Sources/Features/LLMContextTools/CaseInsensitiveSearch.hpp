#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace kivo::llm_context_tools {

// The position, in user-perceived characters (grapheme clusters) counted from 0, at which `needle`
// first occurs in `text` when letter case is ignored: both are compared in Unicode full case folding
// ("Straße" contains "STRASSE"), and a match must begin and end at character boundaries of `text`,
// so a base letter never matches inside a letter with combining marks (no diacritic folding). None
// when there is no such occurrence or the needle is empty. Ill-formed UTF-8 compares as U+FFFD.
std::optional<std::size_t> firstCaseInsensitiveOccurrence(std::string_view text, std::string_view needle);

}  // namespace kivo::llm_context_tools
