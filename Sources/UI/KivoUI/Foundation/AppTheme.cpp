#include "KivoUI/Foundation/AppTheme.hpp"

#include "KivoUI/Foundation/HexColor.hpp"

namespace kivo::kivo_ui {
namespace {

// The platform's blue and purple.
const DynamicColor& systemBlue() {
  static const DynamicColor color{colorFromHex("007AFF"), colorFromHex("0A84FF")};
  return color;
}

const DynamicColor& systemPurple() {
  static const DynamicColor color{colorFromHex("AF52DE"), colorFromHex("BF5AF2")};
  return color;
}

}  // namespace

DynamicColor AppTheme::Colors::accent() { return systemBlue(); }

DynamicColor AppTheme::Colors::windowBackground() {
  static const DynamicColor color{colorFromHex("ECECEC"), colorFromHex("323232")};
  return color;
}

Color AppTheme::Colors::gradientStart() {
  static const Color color = colorFromHex("4facfe");
  return color;
}

Color AppTheme::Colors::gradientEnd() {
  static const Color color = colorFromHex("00f2fe");
  return color;
}

LinearGradient AppTheme::gradient(GradientType type) {
  switch (type) {
    case GradientType::blue:
      return LinearGradient::diagonal({Colors::gradientStart(), Colors::gradientEnd()});
    case GradientType::purple:
      return LinearGradient::diagonal({colorFromHex("a18cd1"), colorFromHex("fbc2eb")});
    case GradientType::orange:
      return LinearGradient::diagonal({colorFromHex("f6d365"), colorFromHex("fda085")});
    case GradientType::green:
      return LinearGradient::diagonal({colorFromHex("84fab0"), colorFromHex("8fd3f4")});
    case GradientType::primary:
      break;
  }
  const ColorScheme scheme = activeChromeColorScheme();
  return LinearGradient::diagonal(
      {systemBlue().resolved(scheme).withOpacity(0.8), systemPurple().resolved(scheme).withOpacity(0.8)});
}

ShadowStyle shadow(AppShadowLevel level) {
  const auto black = [](double opacity, double radius, double y) {
    return ShadowStyle{Color{0, 0, 0, opacity}, radius, 0, y};
  };
  switch (level) {
    case AppShadowLevel::none:
      break;
    case AppShadowLevel::xs:
      return black(0.02, 2, 1);
    case AppShadowLevel::sm:
      return black(0.04, 4, 2);
    case AppShadowLevel::md:
      return black(0.06, 6, 3);
    case AppShadowLevel::lg:
      return black(0.10, 8, 4);
    case AppShadowLevel::xl:
      return black(0.15, 12, 6);
    case AppShadowLevel::xxl:
      return black(0.20, 16, 8);
    case AppShadowLevel::xxxl:
      return black(0.25, 20, 10);
  }
  return {clearColor, 0, 0, 0};
}

LinearGradient Shimmer::band() {
  return {{clearColor, whiteColor.withOpacity(0.2), clearColor}, UnitPoint::leading(), UnitPoint::trailing()};
}

}  // namespace kivo::kivo_ui
