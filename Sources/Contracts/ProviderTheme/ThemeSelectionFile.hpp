#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kivo::provider_theme {

// "theme-selection.plist": an XML property list whose root dictionary holds the selected theme's id
// under "selectedThemeID", or nothing when no theme is selected.
struct ThemeSelectionFile {
  ThemeSelectionFile() = delete;

  static constexpr const char* fileName = "theme-selection.plist";
  static constexpr const char* selectedThemeIDKey = "selectedThemeID";

  // The stored id. None when the file is missing or unreadable, is no property list (of any
  // format), its root is not a dictionary of texts to texts, or it has no entry for the key.
  static std::optional<std::string> read(const std::filesystem::path& file);

  // The XML property list for a selection.
  static std::string serialize(const std::optional<std::string>& themeID);

  // Creates the file's directory (0700) and replaces the file atomically (0600). Throws
  // std::filesystem::filesystem_error or std::runtime_error; the previous file is then untouched.
  static void write(const std::filesystem::path& file, const std::optional<std::string>& themeID);
};

}  // namespace kivo::provider_theme
