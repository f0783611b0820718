#pragma once

// The plugin manager page: counts and "disable all" over a list pane (search from 10 plugins on,
// state filter, category chips, rows) beside the selected plugin's detail with its switch and its
// about page. The views own no data; everything is the observed view model's.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "KernelCore/PluginMetadata.hpp"
#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "PluginPluginManager/PluginManagementViewModel.hpp"

namespace kivo::plugin_plugin_manager {

// From this many plugins on the list pane offers a search field.
inline constexpr std::size_t searchFieldThreshold = 10;

std::string_view stageLabel(kernel_core::PluginStage stage) noexcept;
std::string_view policyLabel(kernel_core::PluginEnablePolicy policy, bool isEnabled) noexcept;

struct PluginManagementView {
  std::shared_ptr<PluginManagementViewModel> viewModel;
  bool operator==(const PluginManagementView&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// "<n> 个插件" and "<n> 已启用".
struct PluginManagementHeader {
  long long totalCount = 0;
  long long enabledCount = 0;
  bool operator==(const PluginManagementHeader&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// One plugin of the list: category symbol over a status dot, the name and a two-line description
// (the id when there is none).
struct PluginListRow {
  PluginManagementItem plugin;
  bool isSelected = false;
  std::function<void()> onSelect;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// The selected plugin: tile, name with its stage, description and switch, then its about page.
struct PluginSettingsDetailView {
  std::shared_ptr<PluginManagementViewModel> viewModel;
  bool operator==(const PluginSettingsDetailView&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// The switch of one listed plugin, disabled while it switches; a tag for plugins nobody may switch.
struct PluginEnableControl {
  std::shared_ptr<PluginManagementViewModel> viewModel;
  std::string pluginID;
  bool operator==(const PluginEnableControl&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// An about page made from a plugin's metadata alone.
struct PluginDefaultAboutView {
  PluginMetadata metadata;
  bool isEnabled = false;
  bool operator==(const PluginDefaultAboutView&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// The plugin manager's user manual, at most 620 wide.
struct PluginManagerManualView {
  bool operator==(const PluginManagerManualView&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::plugin_plugin_manager
