/*
 * Converts between hex text and colours, and measures brightness so that readable text can be
 * chosen for a fill. colorFromHex supplies both the fixed palette of hashColor and the light/dark
 * choice of adaptiveHexColor, which asks the active chrome theme for its scheme. readableTextColor
 * builds on contrastRatio, and that on relativeLuminance, while isLightColor uses a simpler
 * weighted sum of its own.
 */
#include "KivoUI/Foundation/HexColor.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "KivoUI/Foundation/ActiveChromeTheme.hpp"
#include "Platform/Unicode/CharacterSets.hpp"
#include "Platform/Unicode/Graphemes.hpp"

namespace kivo::kivo_ui {
namespace {

bool activeThemeIsDark() { return activeChromeColorScheme() == ColorScheme::dark; }

int renderedComponent(double component) {
  // clamp would let a NaN through, and converting one to int is undefined, so it is caught first.
  if (std::isnan(component)) return 0;
  return static_cast<int>(std::round(std::clamp(component, 0.0, 1.0) * 255));
}

}  // namespace

Color colorFromHex(std::string_view text) {
  const std::string trimmed = platform::unicode::trimNonAlphanumerics(text);
  const std::uint64_t value = provider_theme::ThemeHexPair::scanHexNumber(trimmed);
  const auto byte = [value](int shift) { return static_cast<double>((value >> shift) & 0xFF); };
  // Components stay on the 0...255 scale until the return divides them. These starting values are
  // the result for an unsupported length.
  double red = 1, green = 1, blue = 0, alpha = 1;
  switch (platform::unicode::graphemeCount(trimmed)) {
    case 3:
      // Times 17 doubles a digit: "#1AF" scans as 0x1AF and gives 17, 170 and 255, the same as
      // "11AAFF".
      red = static_cast<double>((value >> 8) * 17);
      green = static_cast<double>(((value >> 4) & 0xF) * 17);
      blue = static_cast<double>((value & 0xF) * 17);
      alpha = 255;
      break;
    case 6:
      red = byte(16), green = byte(8), blue = byte(0), alpha = 255;
      break;
    case 8:
      alpha = byte(24), red = byte(16), green = byte(8), blue = byte(0);
      break;
    default:
      break;
  }
  return {red / 255, green / 255, blue / 255, alpha / 255};
}

Color adaptiveHexColor(std::string_view light, std::string_view dark) {
  return colorFromHex(activeThemeIsDark() ? dark : light);
}

ColorScheme activeChromeColorScheme() { return resolvedColorScheme(ActiveChromeTheme::current()->appearanceKind()); }

Color hashColor(std::string_view text) {
  // Built on the first call and then shared. Reordering or resizing the list changes which colour
  // a text gets.
  static const std::array<Color, 12> palette{colorFromHex("059669"), colorFromHex("FF6B6B"), colorFromHex("4ECDC4"),
                                             colorFromHex("FFB347"), colorFromHex("45B7D1"), colorFromHex("96CEB4"),
                                             colorFromHex("DDA0DD"), colorFromHex("F7DC6F"), colorFromHex("0D9488"),
                                             colorFromHex("85C1E9"), colorFromHex("F1948A"), colorFromHex("A0522D")};
  std::uint64_t hash = 5381;
  // The cast keeps bytes above 0x7F from being sign-extended where char is signed; overflow wraps,
  // as the type is unsigned. "a" gives 5381 * 33 + 97 = 177670, and modulo 12 that is index 10.
  for (const char character : text) hash = hash * 33 + static_cast<unsigned char>(character);
  return palette[hash % palette.size()];
}

// The components are weighted as stored, without making them linear: pure green (0.587) is light,
// pure red (0.299) is not.
bool isLightColor(const Color& color) {
  const double red = 0.299 * color.red;
  const double green = 0.587 * color.green;
  const double blue = 0.114 * color.blue;
  return red + green + blue > 0.5;
}

double relativeLuminance(const Color& color) {
  const auto linear = [](double component) {
    return component <= 0.04045 ? component / 12.92 : std::pow((component + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(color.red) + 0.7152 * linear(color.green) + 0.0722 * linear(color.blue);
}

double contrastRatio(const Color& a, const Color& b) {
  const double first = relativeLuminance(a), second = relativeLuminance(b);
  // Adding 0.05 keeps the divisor above zero for black: white on black is 1.05 / 0.05 = 21.
  return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

Color readableTextColor(const Color& fill, const Color& darkText) {
  return contrastRatio(fill, darkText) > contrastRatio(fill, whiteColor) ? darkText : whiteColor;
}

std::string hexString(const Color& color, bool /*isDark*/, std::string_view /*fallback*/) {
  // Six digits and the terminator fit because renderedComponent never exceeds 255, two digits
  // each.
  std::array<char, 8> text{};
  std::snprintf(text.data(), text.size(), "%02X%02X%02X", renderedComponent(color.red), renderedComponent(color.green),
                renderedComponent(color.blue));
  return text.data();
}

std::string hexString(const DynamicColor& color, bool isDark, std::string_view fallback) {
  return hexString(color.resolved(isDark ? ColorScheme::dark : ColorScheme::light), isDark, fallback);
}

}  // namespace kivo::kivo_ui
