#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kivo::provider_theme {

// A colour in the sRGB space, each component a fraction from 0 to 1.
struct ThemeColor {
  double red = 0;
  double green = 0;
  double blue = 0;
  double opacity = 1;

  // The same colour with its opacity multiplied by `factor`.
  ThemeColor withOpacity(double factor) const { return {red, green, blue, opacity * factor}; }

  bool operator==(const ThemeColor&) const = default;
};

// The light or dark appearance a colour is asked for.
enum class ColorScheme { light, dark };

// A colour given for both appearances as hex text: six digits (RRGGBB) or eight (AARRGGBB, alpha
// first), with or without one leading "#", surrounding blanks and line breaks ignored.
struct ThemeHexPair {
  std::string light;
  std::string dark;

  ThemeHexPair(std::string light, std::string dark) : light(std::move(light)), dark(std::move(dark)) {}
  // One text for both appearances.
  explicit ThemeHexPair(const std::string& both) : light(both), dark(both) {}

  // The dark text for the dark scheme, the light text for the light one; without a scheme the
  // application's appearance decides (systemPrefersDark()).
  ThemeColor color(std::optional<ColorScheme> scheme = std::nullopt) const;

  // Reads hex text as a colour; never fails (see the .cpp for how odd text reads).
  static ThemeColor colorFromHex(std::string_view text);

  // The number a hex scanner reads from the start of the text: blanks and line breaks skipped, an
  // optional "0x" or "0X" prefix, then hex digits of either case up to the first other character;
  // 0 when no digit follows. The value wraps past 64 bits, so only its low bits count.
  static std::uint64_t scanHexNumber(std::string_view text);

  // Whether the application's effective appearance is dark: what the view library last resolved
  // (setApplicationPrefersDark). A process that never resolves one (the headless server) answers
  // light.
  static bool systemPrefersDark();
  // Called by the view library whenever it resolves the application's appearance. Any thread.
  static void setApplicationPrefersDark(bool dark);

  bool operator==(const ThemeHexPair&) const = default;
};

}  // namespace kivo::provider_theme
