#pragma once

#include <memory>

#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/Binding.hpp"

namespace kivo::plugin_model_selector {

class ModelSelectorViewModel;

// What the model button's popover shows: the provider list on the left (300 points), a divider,
// and the browsed provider's models on the right, 780 × 600 points in all. A choice that took
// effect closes the popover through `isPresented`; everything else lives in the selector model.
struct PopoverContent {
  static constexpr double width = 780;
  static constexpr double height = 600;
  static constexpr double providerListWidth = 300;

  std::shared_ptr<ModelSelectorViewModel> viewModel;
  ui_core::Binding<bool> isPresented;
  ui_core::AnyView body() const;
};

}  // namespace kivo::plugin_model_selector
