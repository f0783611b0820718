#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "KivoUI/Foundation/Color.hpp"
#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/Geometry.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::ui_core {
struct Node;
}

namespace kivo::kivo_ui {

// The themed separator line: 1 point high across the width it is offered, or 0.5 points wide down
// the height it is offered.
struct AppDivider {
  ui_core::Axis axis = ui_core::Axis::horizontal;
  bool operator==(const AppDivider&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// A stable colour for a debugging tag: the djb2 hash of its UTF-8 bytes picks the hue (saturation
// 0.62, brightness 0.78, opaque), the same in every process.
Color debugBadgeColor(std::string_view text);

// A debugging tag of a view: a text, a colour (the text's own unless given) and an alignment. It is
// held for debugging tools; the view it tags is drawn and laid out exactly as before.
struct AppDebugBadge {
  std::string text;
  Color color;
  ui_core::Alignment alignment;
  bool operator==(const AppDebugBadge&) const = default;
};
AppDebugBadge makeDebugBadge(std::string text, std::optional<Color> color, ui_core::Alignment alignment);

// The view tagged with a debugging badge (makeDebugBadge's colour rule); it is drawn and laid out
// exactly as before. Debugging tools find the badge on the tagged view's node (debugBadgeOf).
ui_core::AnyView appDebugBadge(ui_core::AnyView view, std::string text, std::optional<Color> color = std::nullopt,
                               ui_core::Alignment alignment = ui_core::Alignment::topTrailing());
// The badge of a node that appDebugBadge made, none for any other node.
const AppDebugBadge* debugBadgeOf(const ui_core::Node& node);

}  // namespace kivo::kivo_ui
