#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kivo::localization_kit {

// Language code -> (key -> text). A parsed catalog holds exactly the catalogLanguages (some maybe
// with empty maps); a missing or unusable file gives the empty map.
using StringCatalog = std::map<std::string, std::unordered_map<std::string, std::string>>;

inline constexpr std::array<std::string_view, 10> catalogLanguages{"en", "zh-Hans", "zh-HK", "zh-TW", "zh-Hant",
                                                                   "ja", "ko",      "de",    "fr",    "es"};

// Reads "strings" -> key -> "localizations" -> language -> "stringUnit" -> "value" for the catalog
// languages; everything else in the document is ignored, and a member of another shape is skipped.
StringCatalog parseStringCatalog(std::string_view json);

// "<table>.xcstrings" in the bundle folder, or else in its "Resources" subfolder.
StringCatalog loadStringCatalog(const std::filesystem::path& bundle, const std::string& table);

}  // namespace kivo::localization_kit
