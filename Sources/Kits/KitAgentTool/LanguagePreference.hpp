#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "KivoLocalizationKit/Locale.hpp"
#include "Platform/Json/JsonFwd.hpp"

namespace kivo::kit_agent_tool {

// The language in which a tool describes itself and in which the user wants answers.
enum class LanguagePreference { chinese, english };

inline constexpr std::array<LanguagePreference, 2> allLanguagePreferences{LanguagePreference::chinese,
                                                                          LanguagePreference::english};

// The raw text and `id`: "zh" or "en"; fromString gives none for any other text.
std::string_view toString(LanguagePreference language) noexcept;
inline std::string_view id(LanguagePreference language) noexcept { return toString(language); }
std::optional<LanguagePreference> languagePreferenceFromString(std::string_view text) noexcept;

// "zh-Hans" or "en", and the locale made from it.
std::string_view localeIdentifier(LanguagePreference language) noexcept;
localization_kit::Locale locale(LanguagePreference language);

// The language's name ("Chinese" / "English" as keys of the module's string table), localized for
// the current locale; the key itself when there is no translation.
std::string displayName(LanguagePreference language);

// The line for a system prompt that tells the model the user's language.
std::string_view promptInstruction(LanguagePreference language) noexcept;

// Chinese when the locale's language code (or, lacking one, its identifier) begins with "zh" in any
// letter case; English otherwise, the empty locale included.
LanguagePreference languagePreference(const localization_kit::Locale& locale);
// The preference of the process's current locale.
LanguagePreference currentLanguagePreference();

// JSON form: the raw text; reading a text that names no case fails with JsonError.
void to_json(nlohmann::json& value, const LanguagePreference& language);
void to_json(nlohmann::ordered_json& value, const LanguagePreference& language);
void from_json(const nlohmann::json& value, LanguagePreference& language);
void from_json(const nlohmann::ordered_json& value, LanguagePreference& language);

}  // namespace kivo::kit_agent_tool
