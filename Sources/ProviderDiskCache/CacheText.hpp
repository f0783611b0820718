#pragma once

#include <string>
#include <string_view>

namespace kivo::provider_disk_cache::detail {

// The canonically composed form (NFC) of a UTF-8 text, for comparing tags and ordering folder names.
std::string canonicalComposition(std::string_view text);

// Whether a scalar is a letter, a mark or a digit (Unicode general categories L, M and N).
bool isLetterMarkOrNumber(char32_t scalar);

}  // namespace kivo::provider_disk_cache::detail
