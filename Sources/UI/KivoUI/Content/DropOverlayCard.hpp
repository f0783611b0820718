#pragma once

#include <string>

#include "KivoUICore/AnyView.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::kivo_ui {

// What a drop target shows while something is dragged over it: the whole area dimmed behind the
// regular material and framed by a dashed accent line, with a floating card of a symbol, a title
// and a subtitle (keys of the application's table) at its centre. It takes no hits, so clicks,
// drags and drops reach the views beneath it.
struct DropOverlayCard {
  std::string icon;
  std::string title;
  std::string subtitle;

  bool operator==(const DropOverlayCard&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::kivo_ui
