#pragma once

#include <memory>
#include <string>

#include "KivoUICore/AnyView.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::plugin_model_selector {

class ModelSelectorViewModel;

// The button's face: the globe, the model in use ("provider · model", shown as it is, on one line)
// and a chevron that points up while the popover is open, on a faint rounded fill. A name too long
// for the bar loses its middle.
struct ActionBarButtonLabel {
  std::string title;
  bool isPopoverPresented = false;
  bool operator==(const ActionBarButtonLabel&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// The model picker's entry in the chat column's action bar: names the model in use and opens the
// selector popover on a click (a second click, a click elsewhere or a choice closes it). Whether the
// popover is open is the view's own state, false at first; everything else is the selector model's.
struct ActionBarButton {
  std::shared_ptr<ModelSelectorViewModel> viewModel;
  bool operator==(const ActionBarButton&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::plugin_model_selector
