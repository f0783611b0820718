#pragma once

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

// The menus of the plugins' command groups: the application menu ("Kivo": Settings..., Check for
// Updates..., the appMenu groups, then Quit), "View" (the toolbar groups) and one menu per topLevelMenu group, named after it, in
// registration order. An item that is on carries a check mark. A click runs the item that the
// registry holds at that moment under the same group id and item id, so a group registered again
// with new actions runs the new ones, and an item that is gone does nothing.
std::vector<HostMenu> buildHostMenus(const std::shared_ptr<provider_command::CommandProviding>& provider,
                                     const std::string& appName, const HostMenuActions& actions);

// The command registry for views: announces a change whenever a group is registered or removed.
class HostCommandMenuModel final : public ui_core::ObservableObject {
 public:
  static std::shared_ptr<HostCommandMenuModel> follow(std::shared_ptr<provider_command::CommandProviding> provider);
  const std::shared_ptr<provider_command::CommandProviding>& provider() const { return provider_; }

 private:
  std::shared_ptr<provider_command::CommandProviding> provider_;
  std::shared_ptr<provider_command::CommandProvidingObserverHandle> observation_;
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
