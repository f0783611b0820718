#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace kivo::provider_theme {

// The appearance a theme is made for: always dark, always light, or following the system.
enum class ThemeAppearanceKind { dark, light, system };

inline constexpr std::array<ThemeAppearanceKind, 3> allThemeAppearanceKinds{
    ThemeAppearanceKind::dark, ThemeAppearanceKind::light, ThemeAppearanceKind::system};

// The raw value is the case name; reading matches it exactly (case-sensitive) or gives none.
std::string_view toString(ThemeAppearanceKind kind) noexcept;
std::optional<ThemeAppearanceKind> themeAppearanceKindFromString(std::string_view text) noexcept;

}  // namespace kivo::provider_theme
