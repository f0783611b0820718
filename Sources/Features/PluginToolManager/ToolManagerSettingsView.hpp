#pragma once
// The tool manager's settings page: a header row (the mode's count, the current selection, refresh
// and the mode switch) over a list column and a detail column for the registered tools, the
// execution log or the usage statistics; the log and the statistics are unavailable without a
// tool-call history store. Showing the page loads the current mode.

#include <memory>

#include "KivoUICore/AnyView.hpp"
#include "ProviderSettingView/SettingEntryItem.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::plugin_tool_manager {

class ToolManager;
class ToolManagerViewModel;

struct ToolManagerSettingsView {
  std::shared_ptr<ToolManagerViewModel> viewModel;
  bool operator==(const ToolManagerSettingsView&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// The page as the settings window shows it: one model over the tool manager and the history store
// it has, made when the page appears and kept while it stays (the window builds its pages anew at
// every evaluation, which must not drop the user's selection and loaded pages). Empty once the
// tool manager is gone.
struct ToolManagerSettingsPage {
  std::weak_ptr<ToolManager> manager;
  bool operator==(const ToolManagerSettingsPage& other) const {
    return !manager.owner_before(other.manager) && !other.manager.owner_before(manager);
  }
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// The settings window's entry of the page: "com.vorlane.kivo.plugin.tool-manager.tools", titled
// "Tools" (looked up now), order 6, no group.
inline constexpr const char* toolManagerSettingsEntryID = "com.vorlane.kivo.plugin.tool-manager.tools";
provider_setting_view::SettingEntryItem toolManagerSettingsEntry(std::weak_ptr<ToolManager> manager);

}  // namespace kivo::plugin_tool_manager
