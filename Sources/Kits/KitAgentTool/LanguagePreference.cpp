/*
 * Maps the two supported languages to raw texts, locales, display names and prompt wording, and
 * maps texts and locales back to a language. A locale is reduced to a case by its leading subtag,
 * and localeIdentifier supplies the way back. Nothing is cached here: displayName and
 * currentLanguagePreference ask for the process's current locale on each call.
 */
#include "KitAgentTool/LanguagePreference.hpp"

#include "KitAgentTool/KitAgentToolLocalization.hpp"
#include "Platform/Foundation/EnumCases.hpp"
#include "Platform/Json/JsonCoding.hpp"

namespace kivo::kit_agent_tool {

std::string_view toString(LanguagePreference language) noexcept {
  return language == LanguagePreference::chinese ? "zh" : "en";
}

// Takes raw texts only, so a locale identifier such as "zh-Hans" gives none; languagePreference is
// the reader for those.
std::optional<LanguagePreference> languagePreferenceFromString(std::string_view text) noexcept {
  return platform::foundation::caseNamed(allLanguagePreferences, text);
}

std::string_view localeIdentifier(LanguagePreference language) noexcept {
  return language == LanguagePreference::chinese ? "zh-Hans" : "en";
}

localization_kit::Locale locale(LanguagePreference language) {
  return localization_kit::Locale{std::string(localeIdentifier(language))};
}

std::string displayName(LanguagePreference language) {
  const std::string_view key = language == LanguagePreference::chinese ? "Chinese" : "English";
  // The current locale picks the translation, while `language` picks only the key, so both names
  // appear in the reader's language.
  return KitAgentToolLocalization::string(key, KitAgentToolLocalization::bundle(), localization_kit::Locale::current());
}

std::string_view promptInstruction(LanguagePreference language) noexcept {
  return language == LanguagePreference::chinese ? "语言偏好: 中文 (用户偏好中文，请用中文回复)"
                                                 : "User Language: English (User prefers English)";
}

LanguagePreference languagePreference(const localization_kit::Locale& locale) {
  // The language code is the identifier's first subtag ("zh" of "zh_CN", "zh-Hant-TW"); an
  // identifier that starts with a separator has none and is read whole.
  const std::string& identifier = locale.identifier;
  // With no separator find_first_of gives npos and substr keeps the whole text.
  std::string code = identifier.substr(0, identifier.find_first_of("-_.@"));
  // "_zh" is therefore tested whole and, not beginning with "zh", reads as English.
  if (code.empty()) code = identifier;
  for (char& c : code) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return code.starts_with("zh") ? LanguagePreference::chinese : LanguagePreference::english;
}

LanguagePreference currentLanguagePreference() { return languagePreference(localization_kit::Locale::current()); }

KIVO_JSON_RAW_VALUE_CODING(LanguagePreference, languagePreferenceFromString)

}  // namespace kivo::kit_agent_tool
