/*
 * Reads the user's locale and language preferences from the environment and reduces POSIX names to
 * plain codes.
 */
#include "KivoLocalizationKit/Locale.hpp"

#include <algorithm>
#include <cstdlib>

namespace kivo::localization_kit {
namespace {

std::string environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// "zh_CN.UTF-8@euro" -> "zh_CN"; "C" and "POSIX" -> "".
std::string stripCodesetAndModifier(const std::string& name) {
  std::string result = name.substr(0, name.find_first_of(".@"));
  if (result == "C" || result == "POSIX") return {};
  return result;
}

}  // namespace

Locale Locale::current() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    std::string value = environmentValue(variable);
    // The first non-empty variable decides, even if it strips to nothing: LC_ALL=C gives an empty
    // identifier although LANG names a language.
    if (!value.empty()) return Locale{stripCodesetAndModifier(value)};
  }
  return Locale{};
}

std::string languageCodeFromPosixLocale(const std::string& name) {
  std::string code = stripCodesetAndModifier(name);
  std::replace(code.begin(), code.end(), '_', '-');
  return code;
}

std::vector<std::string> preferredLanguages() {
  std::vector<std::string> languages;
  const std::string list = environmentValue("LANGUAGE");
  std::size_t start = 0;
  // With LANGUAGE=zh_TW:en and LANG=en_US.UTF-8 as the locale, the result is zh-TW, en, en-US.
  // Empty parts are skipped, and an unset list costs one pass that adds nothing. The last part
  // sets start to size + 1, which ends the loop.
  while (start <= list.size()) {
    std::size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    std::string code = languageCodeFromPosixLocale(list.substr(start, end - start));
    if (!code.empty()) languages.push_back(std::move(code));
    start = end + 1;
  }
  std::string localeCode = languageCodeFromPosixLocale(Locale::current().identifier);
  if (!localeCode.empty()) languages.push_back(std::move(localeCode));
  return languages;
}

}  // namespace kivo::localization_kit
