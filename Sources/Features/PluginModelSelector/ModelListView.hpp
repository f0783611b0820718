#pragma once

#include <functional>
#include <memory>
#include <string>

#include "KivoUICore/AnyView.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::plugin_model_selector {

class ModelSelectorViewModel;

// The right-hand pane of the selector popover: the category chips, the search row (for a provider
// of more than eight models, or one that can refresh or edit its list), and the browsed provider's
// models, narrowed and ordered by the selector model. A tap on a model that is on disk (or needs no
// download) switches at once and calls `onSelect`; one that must be downloaded first asks in a
// confirmation, whose "Download and Switch" switches, starts the download and calls `onSelect`.
// The edit button opens the provider's user models editor in a sheet.
struct ModelListView {
  std::shared_ptr<ModelSelectorViewModel> viewModel;
  std::function<void(const std::string& providerID, const std::string& model)> onSelect;

  // Whether the search row shows for the browsed provider.
  static bool showsToolRow(const ModelSelectorViewModel& viewModel);
  // A tapped model: the switch (or the pending download), then `onSelect` once it took effect.
  void handleModelSelection(const std::string& providerID, const std::string& model) const;
  // "Download and Switch" of the confirmation.
  void confirmDownload() const;

  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::plugin_model_selector
