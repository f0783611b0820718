#pragma once

#include <memory>

#include "KivoUICore/AnyView.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::plugin_model_selector {

class ModelSelectorViewModel;

// The left-hand pane of the selector popover: the scope picker, the provider search and the
// providers of the scope (in the cloud scope the services first, then a "Relay" header and the
// relays). A row click browses its provider. When shown it picks the scope (frequent once any
// provider has been used) and keeps the browsed provider inside the scope; the scope follows the
// browsed provider and the browsed provider the scope.
struct ProviderListView {
  std::shared_ptr<ModelSelectorViewModel> viewModel;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::plugin_model_selector
