#include "KivoUI/Content/PulseRipple.hpp"

#include "KivoUICore/Animation.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {

ui_core::AnyView PulseRipple::body(ui_core::ViewContext& context) const {
  const auto isAnimating = context.state(false);
  const bool expanded = isAnimating.get();
  return ui_core::Circle(color.withOpacity(0.3))
      .scaleEffect(expanded ? 1.8 : 1.0)
      .opacity(expanded ? 0 : 0.5)
      .animation(ui_core::Animation::easeOut(1.5).repeatForever(false), expanded)
      .allowsHitTesting(false)
      .onAppear([isAnimating] { isAnimating.set(true); })
      // The pulse is never held still: it runs even where the user asks for less motion.
      .transformEnvironment([](ui_core::EnvironmentValues& values) {
        values.systemReduceMotion = false;
        values.motionPreference.reduceMotion = false;
        values.motionPreference.disableAnimations = false;
      });
}

}  // namespace kivo::kivo_ui
