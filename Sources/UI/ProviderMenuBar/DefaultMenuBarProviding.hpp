#pragma once

#include <memory>
#include <vector>

#include "Platform/Observation/ObserverMap.hpp"
#include "ProviderMenuBar/MenuBarProviding.hpp"

namespace kivo::provider_menu_bar {

// The in-memory menu-bar registry the hosts register: both lists empty at first; nothing is
// persisted. Views may also follow it as an observable object: every call of either setter
// announces a change once the new list is stored, before the observers hear the event. Main actor
// only.
class DefaultMenuBarProviding final : public MenuBarProviding, public ui_core::ObservableObject {
 public:
  DefaultMenuBarProviding() = default;

  std::vector<MenuBarContribution> contentItems() const override { return contentItems_; }
  std::vector<MenuBarContribution> popupItems() const override { return popupItems_; }
  // Observations kept until cancel(); a change calls everyone registered when it is announced,
  // also one that an earlier callback cancelled on the way.
  [[nodiscard]] std::shared_ptr<MenuBarObserverHandle> observe(Observer callback) override;
  void setContentItems(std::vector<MenuBarContribution> items) override;
  void setPopupItems(std::vector<MenuBarContribution> items) override;

 private:
  void store(std::vector<MenuBarContribution>& list, std::vector<MenuBarContribution> items, MenuBarEvent event);

  std::vector<MenuBarContribution> contentItems_;
  std::vector<MenuBarContribution> popupItems_;
  platform::observation::ObserverMap<MenuBarEvent> observers_;
};

}  // namespace kivo::provider_menu_bar
