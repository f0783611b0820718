#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "KitLLM/Records/LLMProviderInfo.hpp"
#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/Binding.hpp"
#include "PluginModelSelector/ModelSelectorViewModel.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::plugin_model_selector {

// One provider of the provider list: its symbol (a chip for a local provider, a cloud otherwise),
// its name over its model count, and the check mark of the provider in use; drawn selected while it
// is browsed. Its context menu offers "Refresh Models" when the provider can refresh its list.
struct ProviderListItem {
  kit_llm::LLMProviderInfo info;
  bool isBrowsing = false;
  bool isActive = false;
  std::function<void()> onSelect;
  // The count shown; none: the number of models in the provider's record.
  std::optional<std::size_t> modelCount;
  bool canRefreshModels = false;
  std::function<void()> onRefreshModels;

  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// The provider search field above the list.
struct ProviderSearchRow {
  ui_core::Binding<std::string> text;
  ui_core::AnyView body() const;
};

// The three scopes (Frequent, Cloud, Local) as a centred segmented picker.
struct ProviderScopeFilterRow {
  ui_core::Binding<ProviderScope> selectedScope;
  ui_core::AnyView body() const;
};

}  // namespace kivo::plugin_model_selector
