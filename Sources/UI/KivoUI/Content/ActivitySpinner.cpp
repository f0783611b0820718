#include "KivoUI/Content/ActivitySpinner.hpp"

#include <cmath>
#include <numbers>

#include "KivoUI/Foundation/SystemAppearance.hpp"
#include "KivoUICore/Animation.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;

double ActivitySpinner::dotOpacity(int index, bool swept) {
  // A bright head and a fading tail; a sweep moves the head half way round.
  const int step = ((index + (swept ? dotCount / 2 : 0)) % dotCount + dotCount) % dotCount;
  return 1.0 - 0.11 * step;
}

AnyView ActivitySpinner::body(ViewContext& context) const {
  const auto swept = context.state(false);
  const Color color = KivoPlatform::secondaryColor().resolved(context.environment().colorScheme);
  constexpr double dot = 3.5;
  const double radius = (naturalSize - dot) / 2;
  std::vector<AnyView> dots;
  for (int i = 0; i < dotCount; ++i) {
    const double angle = -std::numbers::pi / 2 + 2 * std::numbers::pi * i / dotCount;
    dots.push_back(Circle(color)
                       .frame(dot, dot)
                       .opacity(dotOpacity(i, swept.get()))
                       .offset(radius * std::cos(angle), radius * std::sin(angle)));
  }
  return ZStack(std::move(dots))
      .frame(naturalSize, naturalSize)
      .animation(Animation::linear(0.6).repeatForever(true), swept.get())
      .onAppear([swept] { swept.set(true); })
      .accessibilityElement(AccessibilityChildBehavior::ignore)
      .accessibilityRole(AccessibilityRole::progressIndicator);
}

}  // namespace kivo::kivo_ui
