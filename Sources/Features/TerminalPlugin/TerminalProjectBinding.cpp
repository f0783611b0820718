/*
 * Supplies the terminal views with the current project path, the theme id and the two session
 * models they share. The observer follows the project service and publishes a path when it differs
 * from the last, which rebuilds the views watching it. The bridge holds process-wide state: a
 * theme function that the plugin sets at boot, and one model each for the main area and the bottom
 * panel, created on first use.
 */
#include "TerminalPlugin/TerminalProjectBinding.hpp"

#include "KivoLocalizationKit/KivoLocalization.hpp"
#include "KivoUI/Foundation/KivoUIThemeRegistry.hpp"

namespace kivo::terminal_plugin {

std::string localized(const std::string& key) {
  return localization_kit::KivoLocalization::moduleString(key, "TerminalPlugin_TerminalPlugin.bundle");
}

std::optional<std::string> TerminalProjectCapabilityAdapter::currentProjectPath() const {
  const auto project = project_->currentProject();
  if (!project) return std::nullopt;
  return project->path;
}

// The observer must be owned by a shared_ptr before a service is bound: bind uses weak_from_this,
// which would otherwise yield an empty pointer, and project events would go unheard.
std::shared_ptr<TerminalV2ProjectObserver> TerminalV2ProjectObserver::make() {
  auto observer = std::shared_ptr<TerminalV2ProjectObserver>(new TerminalV2ProjectObserver());
  observer->bind(nullptr);
  return observer;
}

void TerminalV2ProjectObserver::readCurrentPath() {
  const auto project = project_ ? project_->currentProject() : std::nullopt;
  std::optional<std::string> path = project ? std::optional<std::string>(project->path) : std::nullopt;
  // Publishes on a real difference only: "/a" read twice stays silent, "/a" followed by no project
  // publishes an empty path.
  if (path != currentPath_) publish(currentPath_, std::move(path));
}

void TerminalV2ProjectObserver::bind(std::shared_ptr<provider_project::ProjectProviding> project) {
  // The old subscription ends before the service is swapped, so binding again never leaves two
  // callbacks.
  if (handle_) handle_->cancel();
  handle_.reset();
  project_ = std::move(project);
  if (!project_) {
    if (currentPath_) publish(currentPath_, std::nullopt);
    return;
  }
  readCurrentPath();
  // The observer owns the service pointer, so a strong capture in a callback held by that service
  // would keep both alive in a cycle.
  std::weak_ptr<TerminalV2ProjectObserver> weak = weak_from_this();
  handle_ = project_->observe([weak](const provider_project::ProjectProvidingEvent& event) {
    if (!std::holds_alternative<provider_project::CurrentProjectChanged>(event)) return;
    // The service's current project, not the event's: they can differ.
    if (auto self = weak.lock()) self->readCurrentPath();
  });
}

TerminalPluginBridge::ThemeIDProvider TerminalPluginBridge::themeIDProvider;

// Before boot sets the function, the dark theme is the answer.
std::string TerminalPluginBridge::currentThemeID() { return themeIDProvider ? themeIDProvider() : "xcode-dark"; }

// Never destroyed: the shells end through the plugin's shutdown, not at the process's exit.
const std::shared_ptr<kit_terminal_core::TerminalTabsViewModel>& TerminalPluginBridge::sharedMainViewModel() {
  // The model receives the function rather than a theme id, so it can ask for the theme in force
  // at the time. The static is initialised once, on the first call.
  static auto* model = new std::shared_ptr<kit_terminal_core::TerminalTabsViewModel>(
      std::make_shared<kit_terminal_core::TerminalTabsViewModel>(&TerminalPluginBridge::currentThemeID));
  return *model;
}

const std::shared_ptr<kit_terminal_core::TerminalTabsViewModel>& TerminalPluginBridge::sharedBottomPanelViewModel() {
  // A separate static from the main one, which keeps the two sets of tabs apart.
  static auto* model = new std::shared_ptr<kit_terminal_core::TerminalTabsViewModel>(
      std::make_shared<kit_terminal_core::TerminalTabsViewModel>(&TerminalPluginBridge::currentThemeID));
  return *model;
}

kit_terminal_core::TerminalTabsViewModel& TerminalPluginBridge::mainViewModel() { return *sharedMainViewModel(); }

kit_terminal_core::TerminalTabsViewModel& TerminalPluginBridge::bottomPanelViewModel() {
  return *sharedBottomPanelViewModel();
}

std::string resolveThemeIDForSystemScheme() {
  // The view library's theme registry resolves the selected theme's editor theme; a theme with none
  // of its own takes the standard one of its darkness.
  const auto& registry = *kivo_ui::KivoUIThemeRegistry::shared();
  const auto syntax = registry.resolvedEditorSyntax(registry.systemColorScheme());
  // Three steps: no syntax gives the dark theme, a named one gives its own id, and an unnamed one
  // goes by darkness, so an empty id with isDark false gives "xcode-light".
  if (!syntax) return "xcode-dark";
  if (!syntax->themeId.empty()) return syntax->themeId;
  return syntax->isDark ? "xcode-dark" : "xcode-light";
}

}  // namespace kivo::terminal_plugin
