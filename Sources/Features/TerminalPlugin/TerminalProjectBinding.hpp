#pragma once
// How the terminal learns the current project's directory, and the two session sets (main content
// area and bottom panel) the plugin and its views share for the life of the process.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "KitTerminalCore/TerminalTabsViewModel.hpp"
#include "KivoUICore/ObservableObject.hpp"
#include "ProviderProject/ProjectProviding.hpp"

namespace kivo::terminal_plugin {

// The display text of a key of the plugin's "Localizable" table (the key when untranslated).
std::string localized(const std::string& key);

class TerminalProjectCapability {
 public:
  virtual ~TerminalProjectCapability() = default;
  virtual std::optional<std::string> currentProjectPath() const = 0;
};

// The form in which a host hands the project service to the terminal's main view.
class TerminalProjectCapabilityAdapter final : public TerminalProjectCapability {
 public:
  explicit TerminalProjectCapabilityAdapter(std::shared_ptr<provider_project::ProjectProviding> project)
      : project_(std::move(project)) {}
  std::optional<std::string> currentProjectPath() const override;

 private:
  std::shared_ptr<provider_project::ProjectProviding> project_;
};

// Follows the project service: `currentPath` is the current project's path, read again from the
// service on every change of the current project. Main actor only.
class TerminalV2ProjectObserver final : public ui_core::ObservableObject,
                                        public std::enable_shared_from_this<TerminalV2ProjectObserver> {
 public:
  static std::shared_ptr<TerminalV2ProjectObserver> make();

  const std::optional<std::string>& currentPath() const noexcept { return currentPath_; }
  // Ends any earlier subscription, then follows `project` (or nothing, which clears the path).
  void bind(std::shared_ptr<provider_project::ProjectProviding> project);

 private:
  TerminalV2ProjectObserver() = default;
  void readCurrentPath();

  std::optional<std::string> currentPath_;
  std::shared_ptr<provider_project::ProjectProvidingObserverHandle> handle_;
  std::shared_ptr<provider_project::ProjectProviding> project_;
};

struct TerminalPluginBridge {
  TerminalPluginBridge() = delete;
  using ThemeIDProvider = std::function<std::string()>;

  // Installed by the plugin's boot; none before.
  static ThemeIDProvider themeIDProvider;
  // The installed provider's id, "xcode-dark" without one.
  static std::string currentThemeID();
  // Sessions of the main content area and of the bottom panel: made on first use, kept for the
  // process's life, and sharing nothing.
  static kit_terminal_core::TerminalTabsViewModel& mainViewModel();
  static kit_terminal_core::TerminalTabsViewModel& bottomPanelViewModel();
  // The same models, for the views that observe them.
  static const std::shared_ptr<kit_terminal_core::TerminalTabsViewModel>& sharedMainViewModel();
  static const std::shared_ptr<kit_terminal_core::TerminalTabsViewModel>& sharedBottomPanelViewModel();
};

// The provider the plugin installs: the editor theme the view library's theme registry resolves
// for the selected theme and the system's colour scheme (the standard dark or light one for a
// theme without one), "xcode-dark" when no theme is selected.
std::string resolveThemeIDForSystemScheme();

}  // namespace kivo::terminal_plugin
