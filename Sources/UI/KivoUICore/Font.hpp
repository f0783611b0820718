#pragma once

#include <optional>

namespace kivo::ui_core {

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
// on top, or none ("regular": the style's own weight). A fixed size replaces the style's size. It
// may be slanted (the family's italic face, else its outlines sheared) and may draw its digits all
// as wide as the widest, so figures that change stay put and columns of them line up.
struct Font {
  TextStyle textStyle = TextStyle::body;
  std::optional<FontWeight> weight;
  FontDesign design = FontDesign::standard;
  std::optional<double> fixedSize;
  bool isItalic = false;
  bool hasMonospacedDigits = false;

  static constexpr Font system(TextStyle style) { return {style, std::nullopt, FontDesign::standard}; }
  static constexpr Font system(TextStyle style, FontWeight weight) { return {style, weight, FontDesign::standard}; }
  static constexpr Font monospaced(TextStyle style) { return {style, std::nullopt, FontDesign::monospaced}; }

  static constexpr Font system(double size, FontWeight weight, FontDesign design = FontDesign::standard) {
    return {TextStyle::body, weight, design, size};
  }
  constexpr Font weighted(FontWeight newWeight) const {
    Font font = *this;
    font.weight = newWeight;
    return font;
  }
  constexpr Font italic() const {
    Font font = *this;
    font.isItalic = true;
    return font;
  }
  constexpr Font monospacedDigit() const {
    Font font = *this;
    font.hasMonospacedDigits = true;
    return font;
  }
  // The same font at `scale` times its size (a text shrunk to fit its width).
  constexpr Font scaled(double scale) const {
    Font font = *this;
    font.fixedSize = pointSize() * scale;
    return font;
  }

  // The size in points: the fixed one, else the platform's size of the text style.
  constexpr double pointSize() const {
    if (fixedSize) return *fixedSize;
    constexpr double sizes[] = {26, 22, 17, 15, 13, 11, 13, 12, 10, 10, 10};
    return sizes[static_cast<int>(textStyle)];
  }
  // The weight drawn: the given one, else the style's own (headline is semibold).
  constexpr FontWeight effectiveWeight() const {
    if (weight) return *weight;
    return textStyle == TextStyle::headline ? FontWeight::semibold : FontWeight::regular;
  }

  bool operator==(const Font&) const = default;
};

}  // namespace kivo::ui_core
