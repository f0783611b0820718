#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/NoopObservationHandle.hpp"
#include "Platform/Observation/ObservationHandle.hpp"
#include "ProviderActivityBar/ActivityBarEvent.hpp"
#include "ProviderActivityBar/ActivityBarItem.hpp"

namespace kivo::provider_activity_bar {

using ActivityBarObserverHandle = platform::observation::ObservationHandle;
// For implementations that keep no observers.
using NoopActivityBarObserverHandle = ui_core::NoopObservationHandle;

// The activity bar: the plugins' entries in display order and the one active entry. Main actor only.
class ActivityBarProviding {
 public:
  virtual ~ActivityBarProviding() = default;

  virtual std::vector<ActivityBarItem> items() const = 0;
  // True when the bar holds two or more entries.
  virtual bool isVisible() const;
  virtual std::optional<std::string> activeItemID() const = 0;
  virtual std::shared_ptr<ActivityBarObserverHandle> observe(std::function<void(const ActivityBarEvent&)> handler) = 0;
  virtual void setItems(std::vector<ActivityBarItem> items) = 0;
  // Appends the entries whose id is not there yet (the first of a batch wins), then setItems() with
  // the result, also when nothing was added.
  virtual void registerItems(std::vector<ActivityBarItem> items);
  // setItems() with the entries whose id is not in `ids`, also when nothing was removed.
  virtual void unregisterItems(const std::set<std::string>& ids);
  // Activates the entry with `id`, or clears the active entry for none; an unknown id is ignored.
  virtual void activateItem(std::optional<std::string> id) = 0;
  // The bar's view, bound to this service.
  virtual ui_core::AnyView makeActivityBarView() = 0;
};

}  // namespace kivo::provider_activity_bar
