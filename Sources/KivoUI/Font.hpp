#pragma once

#include <optional>

namespace kivo::kivo_ui {

// The platform's text styles, from the largest to the smallest.
enum class TextStyle {
  largeTitle,
  title,
  title2,
  title3,
  headline,
  subheadline,
  body,
  callout,
  footnote,
  caption,
  caption2
};

enum class FontWeight { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };

enum class FontDesign { standard, monospaced, rounded, serif };

// A system font as a view asks for it: the font of a text style and design, with a weight applied
// on top, or none ("regular": the style's own weight).
struct Font {
  TextStyle textStyle = TextStyle::body;
  std::optional<FontWeight> weight;
  FontDesign design = FontDesign::standard;

  static constexpr Font system(TextStyle style) { return {style, std::nullopt, FontDesign::standard}; }
  static constexpr Font system(TextStyle style, FontWeight weight) { return {style, weight, FontDesign::standard}; }
  static constexpr Font monospaced(TextStyle style) { return {style, std::nullopt, FontDesign::monospaced}; }

  bool operator==(const Font&) const = default;
};

}  // namespace kivo::kivo_ui
