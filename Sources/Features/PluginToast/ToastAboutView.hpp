#pragma once

#include "KivoUICore/AnyView.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::plugin_toast {

// The toast service's about page: a hero, the core capabilities and how it works, its texts looked
// up in the plugin's string table (the metric values and symbols as they stand).
struct ToastAboutView {
  bool operator==(const ToastAboutView&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::plugin_toast
