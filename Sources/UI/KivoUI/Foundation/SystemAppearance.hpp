#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "KivoUI/Foundation/Color.hpp"
#include "KivoUICore/AnyView.hpp"

namespace kivo::ui_core {
struct ImageBitmap;
}

namespace kivo::kivo_ui {

// The system's light or dark appearance, read at every call. On a desktop whose host installed a
// system appearance source (Platform/Appearance) that has answered, its preference. Otherwise the
// interface-style default: the global domain's "AppleInterfaceStyle" when it is a non-empty text,
// else the standard defaults' entry of that name; dark when the value, lower-cased, contains
// "dark", light otherwise and without a value. The headless server installs no source, so it asks
// no desktop, and one that nobody configured is light.
namespace SystemAppearanceResolver {
ColorScheme colorScheme();
// The raw interface style default, or none.
std::optional<std::string> interfaceStyle();
// Whether the system asks for reduced motion: the installed source says animations are off. False
// without a source or an answer.
bool reducesMotion();
}  // namespace SystemAppearanceResolver

namespace AppThemeAppearanceResolver {
inline ColorScheme systemColorScheme() { return SystemAppearanceResolver::colorScheme(); }
}  // namespace AppThemeAppearanceResolver

enum class KivoInterfaceStyle { light, dark };

constexpr KivoInterfaceStyle interfaceStyle(bool isDark) {
  return isDark ? KivoInterfaceStyle::dark : KivoInterfaceStyle::light;
}
constexpr bool isDark(KivoInterfaceStyle style) { return style == KivoInterfaceStyle::dark; }
constexpr ColorScheme colorScheme(KivoInterfaceStyle style) {
  return style == KivoInterfaceStyle::dark ? ColorScheme::dark : ColorScheme::light;
}

// A colour split into its sRGB components.
struct KivoColorComponents {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;

  static constexpr KivoColorComponents of(const Color& color) {
    return {color.red, color.green, color.blue, color.opacity};
  }

  bool operator==(const KivoColorComponents&) const = default;
};

// The platform's label and control colours, each with its light and dark variant, and its image
// adapters.
namespace KivoPlatform {
// A view image of a decoded picture (the platform's image type).
ui_core::AnyView image(std::shared_ptr<const ui_core::ImageBitmap> picture);
// A view image of a PNG or JPEG file; absent when the file cannot be read or decoded.
std::optional<ui_core::AnyView> image(const std::filesystem::path& file);
// The platform layer's eight constant flags, in their order; nothing reads them.
inline constexpr std::array<bool, 8> constantFlags{true, false, false, false, true, false, true, true};

DynamicColor primaryColor();
DynamicColor secondaryColor();
// The primary colour at 0.06 and at 0.12, the secondary at 0.6.
DynamicColor faintPrimary();
DynamicColor lightPrimary();
DynamicColor dimmedSecondary();
DynamicColor controlBackground();
DynamicColor textBackground();
}  // namespace KivoPlatform

namespace KivoPasteboard {
// Clears the general pasteboard and puts the text on it as plain text; a refusal is not reported.
void copy(const std::string& text);
}  // namespace KivoPasteboard

}  // namespace kivo::kivo_ui
