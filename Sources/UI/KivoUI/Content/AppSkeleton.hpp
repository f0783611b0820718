#pragma once

#include <optional>
#include <vector>

#include "KivoUI/Foundation/Color.hpp"
#include "KivoUI/Foundation/KivoTheme.hpp"
#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/Paint.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::kivo_ui {

// `content` with the loading sheen while `isActive`: a light band masked to the content, swept
// from left to right again and again where motion is allowed (no band otherwise). Takes no hits.
ui_core::AnyView appShimmer(ui_core::AnyView content, bool isActive);

// The outline of a placeholder.
struct AppSkeletonShape {
  enum class Kind { roundedRectangle, rectangle, capsule, circle };
  Kind kind = Kind::rectangle;
  double cornerRadius = 0;  // roundedRectangle only

  static constexpr AppSkeletonShape roundedRectangle(double radius) { return {Kind::roundedRectangle, radius}; }
  static constexpr AppSkeletonShape rectangle() { return {Kind::rectangle, 0}; }
  static constexpr AppSkeletonShape capsule() { return {Kind::capsule, 0}; }
  static constexpr AppSkeletonShape circle() { return {Kind::circle, 0}; }
  bool operator==(const AppSkeletonShape&) const = default;
  ui_core::ShapeOutline outline() const;
};

// One placeholder shape `height` high: `width` wide when given, a square for a circle, else the
// offered width. Filled with `color`, or the theme's secondary text at 0.13. Hidden from assistive
// technologies.
struct AppSkeletonBlock {
  KivoTheme theme;
  std::optional<double> width;
  double height = 0;
  AppSkeletonShape shape;
  std::optional<Color> color;
  bool isActive = true;

  AppSkeletonBlock(std::optional<double> width, double height, AppSkeletonShape shape, std::optional<Color> color, bool isActive)
      : width(width), height(height), shape(shape), color(color), isActive(isActive) {}
  bool operator==(const AppSkeletonBlock& other) const {
    return width == other.width && height == other.height && shape == other.shape && color == other.color &&
           isActive == other.isActive;
  }
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// Placeholder lines of a paragraph: line i is lineWidths[i] (clamped to 0...1; not a number is 0)
// of the offered width, all `lineHeight` high and `lineSpacing` apart, rounded 3. Hidden from
// assistive technologies.
struct AppSkeletonText {
  std::vector<double> lineWidths;
  double lineHeight = 10;
  double lineSpacing = 6;
  bool isActive = true;

  // n lines take n heights and n - 1 spacings; no line takes nothing.
  double height() const;
  // A width fraction clamped to 0...1.
  static double clampedFraction(double fraction);
  bool operator==(const AppSkeletonText&) const = default;
  ui_core::AnyView body() const;
};

}  // namespace kivo::kivo_ui
