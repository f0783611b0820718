#pragma once

#include <string>
#include <vector>

namespace kivo::localization_kit {

// A locale as the lookups see it: only its identifier matters ("zh_CN", "en_US", "pt_BR", ...).
struct Locale {
  std::string identifier;

  // The process's locale, from the first non-empty of LC_ALL, LC_MESSAGES and LANG (the POSIX
  // precedence). The codeset and modifier are dropped ("zh_CN.UTF-8@euro" -> "zh_CN"); "C" and
  // "POSIX" carry no language and give the empty identifier.
  static Locale current();

  bool operator==(const Locale&) const = default;
};

// The user's preferred languages, most preferred first, read from the environment at each call:
//   1. every entry of LANGUAGE (a colon-separated list, as gettext reads it), then
//   2. the language of Locale::current(), when it has one.
// Each entry is mapped to a BCP-47-like code: codeset and modifier dropped, "_" replaced by "-"
// ("zh_TW.UTF-8" -> "zh-TW", "en_US" -> "en-US", "zh-Hans" stays). "C", "POSIX" and empty
// entries are left out. Unlike gettext, LANGUAGE counts even when the locale is "C", since a server
// started by an editor often runs without LANG.
std::vector<std::string> preferredLanguages();

// Maps one POSIX locale name to the form described above ("" for "C", "POSIX" and empty names).
std::string languageCodeFromPosixLocale(const std::string& name);

}  // namespace kivo::localization_kit
