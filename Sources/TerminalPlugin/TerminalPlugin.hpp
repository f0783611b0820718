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

namespace kivo::terminal_plugin {

class TerminalV2ProjectObserver;

class TerminalPlugin final : public kernel_core::SuperPlugin, public logging_kit::SuperLog<TerminalPlugin> {
 public:
  static constexpr const char* pluginID = "com.vorlane.kivo.plugin.terminal";
  static constexpr int pluginOrder = 279;
  static constexpr const char* entryID = "com.vorlane.kivo.plugin.terminal.entry";

  TerminalPlugin();

  std::string id() const override { return pluginID; }
  int order() const override { return pluginOrder; }
  kernel_core::PluginMetadata metadata() const override;

  void onRegister(kernel_core::KernelCoreContainer& kernel) override;
  void onBoot(kernel_core::KernelCoreContainer& kernel) override;
  void onShutdown(kernel_core::KernelCoreContainer& kernel) override;
  void onUnregister(kernel_core::KernelCoreContainer& kernel) override;
  platform::async::Task<void> onStop(kernel_core::KernelCoreContainer& kernel) override;

  const std::shared_ptr<TerminalV2ProjectObserver>& projectObserver() const noexcept { return projectObserver_; }

 private:
  std::shared_ptr<TerminalV2ProjectObserver> projectObserver_;
};

// The main area's view until the view library draws it: the session set and the project it
// starts new sessions in.
struct TerminalV2MainView {
  std::shared_ptr<TerminalV2ProjectObserver> projectObserver;
  bool operator==(const TerminalV2MainView&) const = default;
  // Empty until the issue that draws this view builds it.
  ui_core::AnyView body() const { return ui_core::EmptyView(); }
};

}  // namespace kivo::terminal_plugin
