#include "KivoUI/Foundation/AppDivider.hpp"

#include <cmath>
#include <cstdint>

#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUICore/Node.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;

AnyView AppDivider::body(ViewContext& context) const {
  const KivoTheme theme = observeTheme(context);
  const AnyView line = Rectangle(theme->divider());
  if (axis == Axis::vertical) return line.frame(0.5, std::nullopt);
  return line.frame(std::nullopt, 1.0);
}

namespace {
Color colorFromHSB(double hue, double saturation, double brightness) {
  const double h = hue * 6;
  const int sector = int(std::floor(h)) % 6;
  const double f = h - std::floor(h);
  const double p = brightness * (1 - saturation), q = brightness * (1 - saturation * f), t = brightness * (1 - saturation * (1 - f));
  switch (sector) {
    case 0: return {brightness, t, p, 1};
    case 1: return {q, brightness, p, 1};
    case 2: return {p, brightness, t, 1};
    case 3: return {p, q, brightness, 1};
    case 4: return {t, p, brightness, 1};
    default: return {brightness, p, q, 1};
  }
}
}  // namespace

Color debugBadgeColor(std::string_view text) {
  std::uint64_t value = 5381;
  for (const char c : text) value = value * 33 + static_cast<unsigned char>(c);
  return colorFromHSB(double(value % 360) / 360.0, 0.62, 0.78);
}

AppDebugBadge makeDebugBadge(std::string text, std::optional<Color> color, Alignment alignment) {
  const Color chosen = color ? *color : debugBadgeColor(text);
  return {std::move(text), chosen, alignment};
}

namespace {

struct DebugBadgedView {
  ui_core::AnyView content;
  AppDebugBadge badge;
  bool operator==(const DebugBadgedView&) const = default;
  ui_core::AnyView body() const { return content; }
};

}  // namespace

ui_core::AnyView appDebugBadge(ui_core::AnyView view, std::string text, std::optional<Color> color, Alignment alignment) {
  return ui_core::AnyView(DebugBadgedView{std::move(view), makeDebugBadge(std::move(text), color, alignment)});
}

const AppDebugBadge* debugBadgeOf(const ui_core::Node& node) {
  const auto* tagged = node.view.as<DebugBadgedView>();
  return tagged ? &tagged->badge : nullptr;
}

}  // namespace kivo::kivo_ui
