#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/Interaction.hpp"
#include "KivoUICore/ObservableObject.hpp"
#include "ProviderCommand/CommandProviding.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::kivo_desktop {

// One menu of the window's menu bar.
struct HostMenu {
  std::string title;
  std::vector<ui_core::MenuItem> items;
};

// What the host adds to the plugins' commands.
struct HostMenuActions {
  std::function<void()> openSettings;     // "Settings...", Ctrl+, when present
  std::function<void()> checkForUpdates;  // "Check for Updates..." when present
  std::function<void()> quit;             // "Quit", Ctrl+Q
};

// The menus of the plugins' command groups: the application menu ("Kivo": Check for Updates...
// and the appMenu groups' items, then Settings..., then Quit, a line between the three), "View"
// (the toolbar groups' items; none without any) and one menu per topLevelMenu group, named after
// it, in registration order, an empty group's menu too. Only in a group's own menu does an item
// that is on carry a check mark; the application and View menus show the groups' items alone,
// without names, lines or marks. A click runs the item that the registry holds at that moment
// under the same group id and item id, so a group registered again with new actions runs the new
// ones, and an item that is gone does nothing.
std::vector<HostMenu> buildHostMenus(const std::shared_ptr<provider_command::CommandProviding>& provider,
                                     const std::string& appName, const HostMenuActions& actions);

// The on/off states of the top-level menus' items as one text, equal exactly when every state is.
std::string commandStateSignature(const std::shared_ptr<provider_command::CommandProviding>& provider);

// The registry tells of groups registered and removed, not of an item turned on or off: this reads
// the states every quarter of a second and calls `changed` when they differ from the last read.
// Main actor; ends when released.
class HostCommandStateWatch {
 public:
  static constexpr std::chrono::milliseconds interval{250};
  HostCommandStateWatch(std::weak_ptr<provider_command::CommandProviding> provider, std::function<void()> changed);
  ~HostCommandStateWatch();
  HostCommandStateWatch(const HostCommandStateWatch&) = delete;
  HostCommandStateWatch& operator=(const HostCommandStateWatch&) = delete;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

// The command registry for views: announces a change whenever a group is registered or removed,
// and when a top-level menu's item is turned on or off.
class HostCommandMenuModel final : public ui_core::ObservableObject {
 public:
  static std::shared_ptr<HostCommandMenuModel> follow(std::shared_ptr<provider_command::CommandProviding> provider);
  const std::shared_ptr<provider_command::CommandProviding>& provider() const { return provider_; }

 private:
  std::shared_ptr<provider_command::CommandProviding> provider_;
  std::shared_ptr<provider_command::CommandProvidingObserverHandle> observation_;
  std::unique_ptr<HostCommandStateWatch> states_;
};

// The in-window menu bar: a row of menu buttons across the top of the window. With `showsMenus`
// off (where the desktop's global menu bar shows them) only the items' shortcuts remain, in a view
// that takes no room and is hidden from assistive technologies.
class HostMenuBarView {
 public:
  HostMenuBarView(std::shared_ptr<HostCommandMenuModel> model, std::string appName, HostMenuActions actions,
                  bool showsMenus = true);
  ui_core::AnyView body(ui_core::ViewContext& context) const;

 private:
  std::shared_ptr<HostCommandMenuModel> model_;
  std::string appName_;
  HostMenuActions actions_;
  bool showsMenus_;
};

}  // namespace kivo::kivo_desktop
