#pragma once

#include <string>

#include "KivoUI/Content/AppEmptyState.hpp"
#include "KivoUI/Foundation/KivoTheme.hpp"
#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/Binding.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::kivo_ui {

// A labelled single-line input with the glass look: the caption (tertiary) above a field on a faint
// material plate with an inner shadow, ringed by a white hairline, or by a 2-point primary ring
// while focused. Secure, the text is masked and up to two 32-point buttons beside it reveal it and
// copy it (disabled while empty); the copy confirms with a checkmark for 1.5 s only when the
// clipboard took the text. A field that stops being secure forgets that it was revealed.
struct GlassTextField {
  static constexpr double copyFeedbackSeconds = 1.5;

  KivoTheme theme;
  ContentText title;
  ui_core::Binding<std::string> text;
  ContentText placeholder;
  bool isSecure = false;
  bool allowsReveal = false;
  bool allowsCopy = false;

  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::kivo_ui
