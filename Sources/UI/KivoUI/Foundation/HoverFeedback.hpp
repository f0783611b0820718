#pragma once

#include <functional>

#include "KivoUI/Foundation/AppTheme.hpp"
#include "KivoUICore/Animation.hpp"
#include "KivoUICore/ViewContext.hpp"

namespace kivo::kivo_ui {

// The hover handler of a view with hover feedback: stores whether the pointer is over the view,
// inside the feedback's animation where motion is allowed, at once otherwise.
inline std::function<void(bool)> hoverSetter(ui_core::State<bool> isHovered, AppHoverScale feedback,
                                             KivoMotionPreference motion) {
  return [isHovered, feedback, motion](bool inside) {
    if (const auto animation = feedback.hoverAnimation(motion))
      ui_core::withAnimation(*animation, [&] { isHovered.set(inside); });
    else
      isHovered.set(inside);
  };
}

}  // namespace kivo::kivo_ui
