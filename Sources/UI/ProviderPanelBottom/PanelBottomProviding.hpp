#pragma once
// The bottom panel's tabs: plugins register tabs under their own plugin id, one tab is active at a
// time, and the active id is remembered across runs by whoever registers the service.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/NoopObservationHandle.hpp"
#include "Platform/Observation/ObservationHandle.hpp"

namespace kivo::provider_panel_bottom {

// One tab. `viewProvider` builds the tab's content; only the panel's view calls it, the first time
// the tab becomes active.
struct PanelBottomItem {
  std::string id;
  std::string title;
  std::optional<std::string> systemImage;
  int order = 0;
  std::string ownerPluginID;
  ui_core::AnyViewFactory viewProvider;
};

struct PanelBottomEvent {
  enum class Kind {
    // The active id became different; `activeItemID` is the new one (absent when no tab is left).
    activeItemChanged,
    // A registration or removal changed the tab list.
    itemsChanged,
  };
  Kind kind = Kind::itemsChanged;
  std::optional<std::string> activeItemID;

  static PanelBottomEvent activeItemChanged(std::optional<std::string> id) {
    return {Kind::activeItemChanged, std::move(id)};
  }
  static PanelBottomEvent itemsChanged() { return {Kind::itemsChanged, std::nullopt}; }
  friend bool operator==(const PanelBottomEvent&, const PanelBottomEvent&) = default;
};

// Releasing a handle without cancel() leaves the observation in place.
using PanelBottomObserverHandle = platform::observation::ObservationHandle;
using NoopPanelBottomObserverHandle = ui_core::NoopObservationHandle;

// Main actor only; every callback an operation triggers has run before it returns.
class PanelBottomProviding {
 public:
  virtual ~PanelBottomProviding() = default;
  // Sorted by ascending order, then ascending id.
  virtual const std::vector<PanelBottomItem>& items() const = 0;
  virtual const std::optional<std::string>& activeItemID() const = 0;
  bool hasItems() const { return !items().empty(); }
  virtual std::shared_ptr<PanelBottomObserverHandle> observe(std::function<void(const PanelBottomEvent&)> callback) = 0;
  // Adds the tabs, replacing those whose id is present.
  virtual void registerItems(std::vector<PanelBottomItem> items) = 0;
  // Removes every tab the plugin contributed.
  virtual void unregisterItems(const std::string& ownerPluginID) = 0;
  // Makes an existing tab active (the user's choice, which is remembered); anything else is ignored.
  virtual void setActiveItemID(const std::optional<std::string>& id) = 0;
};

}  // namespace kivo::provider_panel_bottom
