#pragma once

#include "KivoUICore/AnyView.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::terminal_plugin {

// The terminal's about page: hero, capabilities, shortcuts and tips (Chinese keys of the plugin's
// string table; shortcut keys and metric values as they stand).
struct TerminalAboutView {
  bool operator==(const TerminalAboutView&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// The terminal's user manual (English keys), with a schematic figure of the tab strip and the
// terminal area, at most 620 wide.
struct TerminalManualView {
  bool operator==(const TerminalManualView&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::terminal_plugin
