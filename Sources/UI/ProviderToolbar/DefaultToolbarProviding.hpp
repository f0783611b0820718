#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Platform/Observation/ObserverMap.hpp"
#include "ProviderToolbar/ToolbarProviding.hpp"
#include "ProviderToolbar/ToolbarVisibility.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::provider_toolbar {

// The in-memory toolbar every host registers (the hosts pass all seven categories). Events go to
// observers kept until their handle's cancel(); a list change always sends toolbarItemsChanged, a
// category change only when the visible set moved. Main actor only.
class DefaultToolbarProviding final : public ToolbarProviding,
                                      public std::enable_shared_from_this<DefaultToolbarProviding> {
 public:
  explicit DefaultToolbarProviding(std::set<ToolbarItemCategory> visibleCategories);

  std::shared_ptr<ToolbarObserverHandle> observe(std::function<void(ToolbarEvent)> callback) override;
  std::vector<ToolbarItem> toolbarItems() const override { return toolbarItems_; }
  std::set<ToolbarItemCategory> visibleCategories() const override { return visibleCategories_; }
  std::vector<ToolbarItem> visibleToolbarItems() const override;
  void setToolbarItems(std::vector<ToolbarItem> items) override;
  void setBaseVisibleCategories(std::set<ToolbarItemCategory> categories) override;
  void setHiddenCategories(std::set<ToolbarItemCategory> categories, const std::string& source) override;
  // toolbarItemsChanged when either set changed (only the visible items move).
  void updatePluginStates(const std::set<std::string>& known, const std::set<std::string>& disabled) override;
  // The toolbar view: 44 points high, 76 points reserved for the window buttons.
  ui_core::AnyView makeToolbarView() override;

 private:
  void recomputeVisibleCategories();

  std::vector<ToolbarItem> toolbarItems_;
  std::set<ToolbarItemCategory> visibleCategories_;
  ToolbarVisibility visibility_;
  platform::observation::ObserverMap<ToolbarEvent> observers_;
};

// The toolbar's view as makeToolbarView() hands it out: the visible items in three groups (leading
// after the room kept for the window's own buttons while it has them there and is not full screen,
// centre at most 420 wide, trailing), `barHeight` high on the toolbar surface, each item with its
// title as tooltip, over a WindowDragRegion that moves and maximises the window. It follows the
// service while on screen; every event builds the bar afresh.
struct ToolbarView {
  std::shared_ptr<DefaultToolbarProviding> provider;
  double barHeight = 44;
  double trafficLightReserve = 76;
  bool operator==(const ToolbarView&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::provider_toolbar
