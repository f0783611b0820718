#pragma once
// Brings the integrated terminal into the workbench: an activity-bar entry that turns the main
// content area into the terminal while it is active, the about and manual pages, the claim on the
// content footer's height, and the binding to the current project. The headless server registers
// all of it and shows none.

#include <memory>

#include "KernelCore/SuperPlugin.hpp"
#include "KivoLoggingKit/SuperLog.hpp"
#include "ProviderActivityBar/ActivityBarItem.hpp"
#include "KivoUICore/Views.hpp"
#include "Platform/Notifications/NotificationCenter.hpp"

namespace kivo::provider_panel_bottom {
class PanelBottomProviding;
}
namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::terminal_plugin {

class TerminalV2ProjectObserver;

class TerminalPlugin final : public kernel_core::SuperPlugin, public logging_kit::SuperLog<TerminalPlugin> {
 public:
  static constexpr const char* pluginID = "com.vorlane.kivo.plugin.terminal";
  static constexpr int pluginOrder = 279;
  static constexpr const char* entryID = "com.vorlane.kivo.plugin.terminal.entry";
  static constexpr const char* panelTabID = "com.vorlane.kivo.plugin.terminal.terminal";

  TerminalPlugin();

  std::string id() const override { return pluginID; }
  int order() const override { return pluginOrder; }
  kernel_core::PluginMetadata metadata() const override;

  void onRegister(kernel_core::KernelCoreContainer& kernel) override;
  void onBoot(kernel_core::KernelCoreContainer& kernel) override;
  void onShutdown(kernel_core::KernelCoreContainer& kernel) override;
  void onUnregister(kernel_core::KernelCoreContainer& kernel) override;
  // Registers the bottom-panel tab again (the panel replaces it by id).
  platform::async::Task<void> onStart(kernel_core::KernelCoreContainer& kernel) override;
  platform::async::Task<void> onStop(kernel_core::KernelCoreContainer& kernel) override;

  const std::shared_ptr<TerminalV2ProjectObserver>& projectObserver() const noexcept { return projectObserver_; }

 private:
  // With a bottom panel: its "Terminal" tab over the panel's own sessions.
  void registerTerminalPanelTab(kernel_core::KernelCoreContainer& kernel);

  std::shared_ptr<TerminalV2ProjectObserver> projectObserver_;
  std::shared_ptr<provider_panel_bottom::PanelBottomProviding> panelBottom_;
  // From boot to shutdown: each applied theme recolours the open terminals.
  platform::notifications::ObserverToken themeChanges_;
};

// The main content area's terminal: the main session set, in the current project's directory.
struct TerminalV2MainView {
  std::shared_ptr<TerminalV2ProjectObserver> projectObserver;
  bool operator==(const TerminalV2MainView&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::terminal_plugin
