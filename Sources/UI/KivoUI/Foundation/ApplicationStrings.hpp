#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "KivoLocalizationKit/Locale.hpp"

namespace kivo::kivo_ui {

// The application's default string table: table "Localizable" of the application's own resource
// folder, "Kivo.bundle" beside the executable. Views that take a localisation key (LocalizedText,
// AppInputField::localized, AppSearchBar::localized, AppToggleRow::localized, appTooltip,
// AppContextMenuRow) show the key's text from it. Keys are the English texts; a key without a
// translation, or without the folder, reads as itself.
inline constexpr std::string_view applicationBundleName = "Kivo.bundle";

// The key's text for the current locale. Any thread.
std::string applicationString(std::string_view key);
// The same lookup for another locale.
std::string applicationString(std::string_view key, const localization_kit::Locale& locale);

// The folder the table is read from: the one set below, else the application's folder beside the
// executable, located at the first lookup (a missing folder is logged once; its keys then show).
std::optional<std::filesystem::path> applicationStringBundle();
// Reads the table from `bundle` from now on (none: every key reads as itself); returns the folder
// used before. For a host whose resources are kept elsewhere, and for tests.
std::optional<std::filesystem::path> setApplicationStringBundle(std::optional<std::filesystem::path> bundle);

// Makes applicationString the view core's lookup of localised keys. A host calls it once at start,
// before it builds its views.
void installApplicationStringTable();

}  // namespace kivo::kivo_ui
