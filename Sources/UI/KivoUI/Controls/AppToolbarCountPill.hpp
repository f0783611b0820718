#pragma once

#include <functional>
#include <string>

#include "KivoUICore/AnyView.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::kivo_ui {

// A small chat-toolbar control: a symbol and a short text (usually a count) at size 10 medium in
// the theme's primary colour, padded 6 × 3 on that colour at 22 % in a 5-point rounded rectangle,
// as a chrome-less button with a tooltip that opens and closes `popover` under it (arrow on the
// bottom edge). Screen readers read the tooltip as its name. Whether the popover is shown is the
// control's own view state.
struct AppToolbarCountPill {
  std::string systemImage;
  std::string text;
  std::string tooltip;
  std::function<ui_core::AnyView()> popover;
  bool monospacedDigits = false;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// One row label of a toolbar popover's list: `systemImage` at 13 semibold in the primary colour on
// a 24-point tile, the title (13 medium, one line, primary text colour) over the description (11,
// secondary text colour, two lines; left out when empty), a spacer and the optional trailing view.
struct AppPopoverRowLabel {
  std::string systemImage;
  std::string title;
  std::string description;
  ui_core::AnyView trailing{};
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::kivo_ui
