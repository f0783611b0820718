#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/NoopObservationHandle.hpp"
#include "Platform/Observation/ObservationHandle.hpp"
#include "ProviderToolbar/ToolbarItem.hpp"

namespace kivo::provider_toolbar {

using ToolbarObserverHandle = platform::observation::ObservationHandle;
using NoopToolbarObserverHandle = ui_core::NoopObservationHandle;

// Told which plugins the host knows and which of them are disabled; items owned by a disabled
// plugin are hidden.
class ToolbarPluginStateProviding {
 public:
  virtual ~ToolbarPluginStateProviding() = default;
  virtual void updatePluginStates(const std::set<std::string>& known, const std::set<std::string>& disabled) = 0;
};

// The registry of the toolbar's controls and of which of them are visible. Main actor only.
class ToolbarProviding : public ToolbarPluginStateProviding {
 public:
  virtual std::shared_ptr<ToolbarObserverHandle> observe(std::function<void(ToolbarEvent)> callback) = 0;
  // Every item in stored order, visible or not.
  virtual std::vector<ToolbarItem> toolbarItems() const = 0;
  virtual std::set<ToolbarItemCategory> visibleCategories() const = 0;
  // The visible items in stored order, computed at each read.
  virtual std::vector<ToolbarItem> visibleToolbarItems() const = 0;
  // Stores the list unchanged (no sorting, duplicates kept).
  virtual void setToolbarItems(std::vector<ToolbarItem> items) = 0;
  // Appends the items whose id is not there yet (a present one wins, and the first of a batch),
  // sorts the whole list by order (stable) and stores it through setToolbarItems().
  virtual void registerItems(std::vector<ToolbarItem> items);
  // setToolbarItems() with the items whose id is not in `ids`.
  virtual void unregisterItems(const std::set<std::string>& ids);
  virtual void setBaseVisibleCategories(std::set<ToolbarItemCategory> categories) = 0;
  // Hides categories under a source name of the caller's own; an empty set clears the source.
  virtual void setHiddenCategories(std::set<ToolbarItemCategory> categories, const std::string& source) = 0;
  virtual ui_core::AnyView makeToolbarView() = 0;

  // The items of a visible category, plugin states left aside.
  std::vector<ToolbarItem> categoryVisibleToolbarItems() const;
};

}  // namespace kivo::provider_toolbar
