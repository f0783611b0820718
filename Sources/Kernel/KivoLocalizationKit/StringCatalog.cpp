/*
 * Turns a JSON string catalog into one key-to-text map per supported language. Loading picks the
 * file, reads it whole and hands the text to the parser, which walks down the nested objects and
 * checks each level's type before going deeper. A bad member costs only its own text, while a bad
 * document costs the whole catalog.
 */
#include "KivoLocalizationKit/StringCatalog.hpp"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

namespace kivo::localization_kit {

StringCatalog parseStringCatalog(std::string_view json) {
  // With exceptions off, malformed text yields a discarded value, which is no object and so fails
  // the next check.
  const nlohmann::json document = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (!document.is_object()) return {};
  const auto strings = document.find("strings");
  if (strings == document.end() || !strings->is_object()) return {};

  StringCatalog catalog;
  // Creating every language first lets callers tell a usable catalog without texts from an
  // unusable one.
  for (std::string_view language : catalogLanguages) catalog[std::string(language)];
  for (const auto& [key, entry] : strings->items()) {
    if (!entry.is_object()) continue;
    const auto localizations = entry.find("localizations");
    if (localizations == entry.end() || !localizations->is_object()) continue;
    for (std::string_view language : catalogLanguages) {
      const auto localization = localizations->find(std::string(language));
      if (localization == localizations->end() || !localization->is_object()) continue;
      const auto unit = localization->find("stringUnit");
      if (unit == localization->end() || !unit->is_object()) continue;
      const auto value = unit->find("value");
      if (value == unit->end() || !value->is_string()) continue;
      catalog[std::string(language)][key] = value->get<std::string>();
    }
  }
  return catalog;
}

StringCatalog loadStringCatalog(const std::filesystem::path& bundle, const std::string& table) {
  const std::string fileName = table + ".xcstrings";
  std::error_code error;
  std::filesystem::path file = bundle / fileName;
  // The error_code overload returns false instead of throwing, so the second folder still gets its
  // turn.
  if (!std::filesystem::is_regular_file(file, error)) {
    file = bundle / "Resources" / fileName;
    if (!std::filesystem::is_regular_file(file, error)) return {};
  }
  std::ifstream stream(file, std::ios::binary);
  if (!stream) return {};
  std::ostringstream contents;
  contents << stream.rdbuf();
  return parseStringCatalog(contents.str());
}

}  // namespace kivo::localization_kit
