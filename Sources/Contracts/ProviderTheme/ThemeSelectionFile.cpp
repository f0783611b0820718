/*
 * Stores the selected theme id as a property list and reads it back. Reading turns a missing or
 * malformed file into no selection, while writing reports failure by throwing.
 */
#include "ProviderTheme/ThemeSelectionFile.hpp"

#include <plist/plist.h>

#include <memory>
#include <stdexcept>
#include <system_error>

#include "Platform/Defaults/PropertyList.hpp"
#include "Platform/Paths/FileOperations.hpp"

namespace kivo::provider_theme {

std::optional<std::string> ThemeSelectionFile::read(const std::filesystem::path& file) {
  std::error_code error;
  const auto bytes = platform::paths::readFile(file, error);
  if (!bytes) return std::nullopt;
  try {
    const auto root = platform::defaults::parsePropertyList(*bytes);
    const auto* dictionary = root.as<platform::defaults::DefaultsDictionary>();
    if (!dictionary) return std::nullopt;
    // A single value that is not text rejects the whole file, even if the selected id itself is
    // fine. This check also lets the return below dereference the entry's string without a test.
    for (const auto& [key, value] : *dictionary)
      if (!value.is<std::string>()) return std::nullopt;
    const auto entry = dictionary->find(selectedThemeIDKey);
    if (entry == dictionary->end()) return std::nullopt;
    return *entry->second.as<std::string>();
  } catch (const platform::defaults::PropertyListError&) {
    return std::nullopt;
  }
}

std::string ThemeSelectionFile::serialize(const std::optional<std::string>& themeID) {
  const std::unique_ptr<void, void (*)(plist_t)> root(plist_new_dict(), plist_free);
  // The dictionary takes ownership of the new string node, so freeing the root frees both.
  if (themeID) plist_dict_set_item(root.get(), selectedThemeIDKey, plist_new_string(themeID->c_str()));
  char* xml = nullptr;
  std::uint32_t length = 0;
  plist_to_xml(root.get(), &xml, &length);
  if (!xml) throw std::runtime_error("the theme selection could not be encoded");
  // Copied by length before libplist's buffer is released.
  std::string text(xml, length);
  plist_to_xml_free(xml);
  return text;
}

void ThemeSelectionFile::write(const std::filesystem::path& file, const std::optional<std::string>& themeID) {
  // Encoding comes first, so a failure there leaves the disk untouched.
  const std::string bytes = serialize(themeID);
  platform::paths::createDirectories(file.parent_path());
  platform::paths::writeFileAtomically(file, bytes);
}

}  // namespace kivo::provider_theme
