#pragma once
// The bottom panel of a desktop host (not in the server's list): at boot it makes the tab registry
// the kernel's bottom-panel service, remembering the active tab in "active-item.json" of its data
// folder, and shows the panel's view in the root layout's content footer while any tab is
// registered. It contributes no tab of its own.

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "KernelCore/SuperPlugin.hpp"
#include "KivoLoggingKit/SuperLog.hpp"
#include "KivoUICore/AnyView.hpp"
#include "ProviderPanelBottom/PanelBottomProvider.hpp"
#include "ProviderRootView/RootViewProviding.hpp"

namespace kivo::plugin_root_view {

// The remembered active tab: the file holds one JSON string. Anything unreadable counts as none;
// failures to write or delete are ignored. The file is written through Platform/Paths'
// writeFileAtomicallyInBackground, so that a tab chosen on the desktop's main thread does not wait
// for the disk; a load sees a write still on its way. Deleting waits for such a write first (the
// panel itself never deletes the file: it always has a tab to remember once the user chose one).
class PanelBottomStateStore {
 public:
  static constexpr const char* fileName = "active-item.json";
  explicit PanelBottomStateStore(std::filesystem::path fileURL) : fileURL_(std::move(fileURL)) {}
  const std::filesystem::path& fileURL() const { return fileURL_; }
  std::optional<std::string> load() const;
  // Writes the id atomically, or deletes the file for none.
  void save(const std::optional<std::string>& id) const;

 private:
  std::filesystem::path fileURL_;
};

// The panel: the tab strip over the tabs' contents. A tab's content is built the first time the
// tab is active and then stays, hidden while another tab is active, so its state survives.
struct PanelBottomView {
  std::shared_ptr<provider_panel_bottom::PanelBottomProvider> provider;
  bool operator==(const PanelBottomView&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

class PanelBottomPlugin final : public kernel_core::SuperPlugin,
                                public logging_kit::SuperLog<PanelBottomPlugin>,
                                public std::enable_shared_from_this<PanelBottomPlugin> {
 public:
  static constexpr const char* pluginID = "com.vorlane.kivo.plugin.panel-bottom";
  static constexpr int pluginOrder = 12;

  std::string id() const override { return pluginID; }
  int order() const override { return pluginOrder; }
  kernel_core::PluginMetadata metadata() const override;
  // Registering the service can fail; the kernel's error fails the boot.
  void onBoot(kernel_core::KernelCoreContainer& kernel) override;
  void onShutdown(kernel_core::KernelCoreContainer& kernel) override;

  const std::shared_ptr<provider_panel_bottom::PanelBottomProvider>& provider() const { return provider_; }
  const std::shared_ptr<PanelBottomStateStore>& stateStore() const { return stateStore_; }
  bool isContainerInstalled() const { return isContainerInstalled_; }

 private:
  // Shows the panel with the first tab and removes it with the last.
  void updateContainer();

  std::shared_ptr<provider_panel_bottom::PanelBottomProvider> provider_;
  std::shared_ptr<provider_root_view::RootViewProviding> rootView_;
  std::shared_ptr<PanelBottomStateStore> stateStore_;
  std::shared_ptr<provider_panel_bottom::PanelBottomObserverHandle> observationHandle_;
  bool isContainerInstalled_ = false;
};

}  // namespace kivo::plugin_root_view
