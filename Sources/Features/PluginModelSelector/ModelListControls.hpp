#pragma once

#include <functional>
#include <string>

#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/Binding.hpp"
#include "PluginModelSelector/ModelCategory.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::plugin_model_selector {

// The row above the model list: the model search field (or a flexible space in its place), then the
// refresh and edit-models buttons, each only with its action.
struct ModelSearchRow {
  ui_core::Binding<std::string> text;
  bool showsSearchBar = false;
  std::function<void()> refreshAction;
  std::function<void()> editAction;
  ui_core::AnyView body() const;
};

// One chip per model category, all first, in a horizontally scrolling strip on the surface colour;
// a press chooses the chip's category (pressing the chosen one again keeps it).
struct ModelCategoryFilterBar {
  ui_core::Binding<ModelCategory> selectedCategory;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::plugin_model_selector
