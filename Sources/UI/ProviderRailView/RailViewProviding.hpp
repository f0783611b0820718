#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/NoopObservationHandle.hpp"
#include "KivoUICore/Publisher.hpp"
#include "Platform/Observation/ObservationHandle.hpp"
#include "ProviderRailView/RailViewItems.hpp"
#include "ProviderRailView/RailViewWidth.hpp"
#include "ProviderRailView/RailViewWidthStoring.hpp"

namespace kivo::provider_rail_view {

using RailViewProvidingObserverHandle = platform::observation::ObservationHandle;
using NoopRailViewProvidingObserverHandle = ui_core::NoopObservationHandle;

// The side rail: its tabs, sections and bottom items, which categories and tab are shown, the
// active tab, and its width with the width owner that sets it. Every requirement but tabs(),
// setTabs() and makeRailView() has a default here (reads answer from tabs() or the defaults,
// changes do nothing). Main actor only.
class RailViewProviding {
 public:
  virtual ~RailViewProviding() = default;

  virtual std::vector<RailTabItem> tabs() const = 0;
  // Default: all six categories.
  virtual std::set<RailViewCategory> visibleCategories() const;
  virtual std::optional<std::string> visibleTabID() const { return std::nullopt; }
  virtual std::optional<std::string> activeTabID() const { return std::nullopt; }
  // Default: tabs() is not empty.
  virtual bool hasVisibleTabs() const { return !tabs().empty(); }
  virtual std::vector<RailSectionItem> sections() const { return {}; }
  virtual bool hasSections() const { return !sections().empty(); }
  virtual std::vector<RailBottomItem> bottomItems() const { return {}; }
  virtual bool hasBottomItems() const { return !bottomItems().empty(); }
  // Whether the rail shows anything (visible tabs or sections); replays the current value.
  // Default: that value once.
  virtual std::shared_ptr<ui_core::Publisher<bool>> railVisibilityPublisher();
  // Default: railWidth() once.
  virtual std::shared_ptr<ui_core::Publisher<RailViewWidth>> railWidthPublisher();
  virtual void setSections(std::vector<RailSectionItem>) {}
  virtual void addSections(std::vector<RailSectionItem>) {}
  virtual void removeSections(const std::set<std::string>&) {}
  virtual void setBottomItems(std::vector<RailBottomItem>) {}
  virtual void addBottomItems(std::vector<RailBottomItem>) {}
  virtual void removeBottomItems(const std::set<std::string>&) {}
  virtual RailViewWidth railWidth() const { return RailViewWidth::defaultWidth(); }
  virtual void setTabs(std::vector<RailTabItem> tabs) = 0;
  // Appends the tabs whose id is not there yet (the first of a batch wins), then setTabs().
  virtual void addTabs(std::vector<RailTabItem> tabs);
  // setTabs() with the tabs whose id is not in `ids`.
  virtual void removeTabs(const std::set<std::string>& ids);
  virtual void setVisibleCategories(std::set<RailViewCategory>) {}
  virtual void setVisibleTabID(std::optional<std::string>) {}
  virtual void activateTab(std::optional<std::string>) {}
  // Like activateTab(), but a tab that is not visible yet is activated once it is. Default: activateTab().
  virtual void selectTab(std::optional<std::string> id) { activateTab(std::move(id)); }
  virtual void activateWidthOwner(const std::string&, std::shared_ptr<RailViewWidthStoring>, RailViewWidth) {}
  virtual void deactivateWidthOwner(const std::string&) {}
  virtual void resizeRail(double) {}
  // The callback hears every rail event, not the current state. Default: never called.
  virtual std::shared_ptr<RailViewProvidingObserverHandle> observe(
      std::function<void(const RailViewProvidingEvent&)> callback);
  virtual ui_core::AnyView makeRailView() = 0;

  // activateWidthOwner() without a store of the owner's own.
  void activateWidthOwner(const std::string& ownerID, RailViewWidth width) {
    activateWidthOwner(ownerID, nullptr, width);
  }
};

}  // namespace kivo::provider_rail_view
