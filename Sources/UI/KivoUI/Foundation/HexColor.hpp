#pragma once

#include <string>
#include <string_view>

#include "KivoUI/Foundation/Color.hpp"

namespace kivo::kivo_ui {

// The colour of hex text. Everything but letters and digits is trimmed from both ends (a leading
// "#", blanks, line breaks); the rest is scanned as a hexadecimal number from its first character
// (0 without a digit) and read by its length in characters: 3 is RGB (each digit times 17), 6 is
// RRGGBB, 8 is AARRGGBB, all opaque but the last; any other length gives the nearly invisible
// colour (1, 1, 0) / 255 at opacity 1/255. Never fails.
Color colorFromHex(std::string_view text);

// The colour of the dark text when the active chrome theme is dark, of the light text when it is
// light, and, for a theme that follows the system, of the dark text exactly when the resolved
// system colour scheme is dark. Chosen once, at the call: the colour does not follow later changes.
Color adaptiveHexColor(std::string_view light, std::string_view dark);

// The scheme the active chrome theme implies: dark, light, or for a theme that follows the system
// the resolved system colour scheme.
ColorScheme activeChromeColorScheme();

// One of twelve fixed colours, picked by the djb2 hash of the text's UTF-8 bytes: the same text
// gives the same colour in every run.
Color hashColor(std::string_view text);

// Whether the colour's luma 0.299 R + 0.587 G + 0.114 B is above 0.5 (0.5 itself is not light).
bool isLightColor(const Color& color);

// The relative luminance of the colour's red, green and blue (opacity ignored): each sRGB component
// made linear, weighted 0.2126, 0.7152 and 0.0722.
double relativeLuminance(const Color& color);
// The contrast ratio of two colours, from 1 (the same luminance) to 21 (black and white): the
// lighter luminance plus 0.05 over the darker plus 0.05.
double contrastRatio(const Color& a, const Color& b);
// The colour of text drawn on a solid `fill`: white or `darkText`, whichever has the higher contrast
// with the fill (white where they are equal).
Color readableTextColor(const Color& fill, const Color& darkText);

// Six upper-case hex digits of the colour's red, green and blue (alpha ignored, so clear renders
// "000000"), each component times 255 rounded half away from zero. A component beyond 0...1 is
// clamped first and one that is not a number reads as 0, so the text always has six digits.
// `isDark` picks the variant of a colour that has two; `fallback` serves a colour without a
// red-green-blue form, which none of the view library's colours lack.
std::string hexString(const Color& color, bool isDark, std::string_view fallback);
std::string hexString(const DynamicColor& color, bool isDark, std::string_view fallback);

}  // namespace kivo::kivo_ui
