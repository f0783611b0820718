#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ProviderTheme/KivoThemePalette.hpp"
#include "ProviderTheme/ThemeAppearanceKind.hpp"
#include "ProviderTheme/ThemeHexPair.hpp"

namespace kivo::provider_theme {

// One colour theme the workbench can offer: identity and place in the list, display texts (already
// localised by whoever builds the record), list icon, appearance and palette. Identified by `id`;
// two records are equal when every field is. Only `sortOrder` and the palette's colours change after
// construction; the initialiser accepts any values (uniqueness of ids is the registry's concern).
struct KivoTheme {
  KivoTheme(std::string id, std::int64_t sortOrder, std::string displayName, std::optional<std::string> compactName,
            std::string description, std::string iconName, ThemeHexPair iconColor, ThemeAppearanceKind appearanceKind,
            KivoThemePalette palette);

  std::string id;
  std::int64_t sortOrder;
  std::string displayName;
  // The display name when the builder gives none.
  std::string compactName;
  std::string description;
  // A symbol image name.
  std::string iconName;
  ThemeHexPair iconColor;
  ThemeAppearanceKind appearanceKind;
  KivoThemePalette palette;

  // The icon colour for the application's current appearance.
  ThemeColor resolvedIconColor() const { return iconColor.color(); }

  bool operator==(const KivoTheme&) const = default;
};

}  // namespace kivo::provider_theme
