#pragma once

#include "KivoUICore/AnyView.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::plugin_command {

// The command palette's about page: a hero, the core capabilities and how it works, its texts
// looked up in the plugin's string table at every build (the metric values and symbols as they
// stand), its tints the current theme's info, primary and warning.
struct CommandAboutView {
  bool operator==(const CommandAboutView&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::plugin_command
