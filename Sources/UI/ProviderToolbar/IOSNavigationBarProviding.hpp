#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/ObservableObject.hpp"
#include "ProviderToolbar/ToolbarProviding.hpp"
#include "ProviderToolbar/ToolbarVisibility.hpp"

namespace kivo::provider_toolbar {

// The three slots of a navigation bar.
enum class IOSNavigationBarPlacement { leading, principal, trailing };

// One control of a navigation bar.
using IOSNavigationBarItem = BarItem<IOSNavigationBarPlacement>;

// The toolbar's counterpart for a host with a navigation bar: the same contributions, categories
// and plugin states, reported through the observable object's change signal instead of events.
// Nothing in the server creates one. Main actor only.
class IOSNavigationBarProviding : public ui_core::ObservableObject, public ToolbarPluginStateProviding {
 public:
  virtual std::vector<IOSNavigationBarItem> navigationBarItems() const = 0;
  virtual std::set<ToolbarItemCategory> visibleCategories() const = 0;
  virtual std::vector<IOSNavigationBarItem> visibleNavigationBarItems() const = 0;
  // Stores the list unchanged and tells the observers, also for the same list.
  virtual void setNavigationBarItems(std::vector<IOSNavigationBarItem> items) = 0;
  // The toolbar's registration rule, ending with setNavigationBarItems().
  virtual void registerItems(std::vector<IOSNavigationBarItem> items);
  virtual void unregisterItems(const std::set<std::string>& ids);
  virtual void setBaseVisibleCategories(std::set<ToolbarItemCategory> categories) = 0;
  virtual void setHiddenCategories(std::set<ToolbarItemCategory> categories, const std::string& source) = 0;

  // The items of a visible category, plugin states left aside.
  std::vector<IOSNavigationBarItem> categoryVisibleNavigationBarItems() const;
};

// The in-memory navigation bar.
class DefaultIOSNavigationBarProviding final : public IOSNavigationBarProviding {
 public:
  explicit DefaultIOSNavigationBarProviding(std::set<ToolbarItemCategory> visibleCategories);

  std::vector<IOSNavigationBarItem> navigationBarItems() const override { return navigationBarItems_; }
  std::set<ToolbarItemCategory> visibleCategories() const override { return visibleCategories_; }
  std::vector<IOSNavigationBarItem> visibleNavigationBarItems() const override;
  void setNavigationBarItems(std::vector<IOSNavigationBarItem> items) override;
  void setBaseVisibleCategories(std::set<ToolbarItemCategory> categories) override;
  // Publishes only when the visible set moved.
  void setHiddenCategories(std::set<ToolbarItemCategory> categories, const std::string& source) override;
  // One change signal when either set changed, though no published field does.
  void updatePluginStates(const std::set<std::string>& known, const std::set<std::string>& disabled) override;

 private:
  void recomputeVisibleCategories();

  std::vector<IOSNavigationBarItem> navigationBarItems_;
  std::set<ToolbarItemCategory> visibleCategories_;
  ToolbarVisibility visibility_;
};

}  // namespace kivo::provider_toolbar
