#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Observation/ObserverMap.hpp"
#include "ProviderActivityBar/ActivityBarProviding.hpp"

namespace kivo::provider_activity_bar {

// The in-memory activity bar every host registers. Entries are kept sorted by order (stable, not
// de-duplicated); a list change keeps the active entry when it is still there and otherwise
// activates the first one. An entry hears of its activation through its own callback before the
// observers get the event, and a change of the active entry is announced before the list change
// that caused it. Observers stay until their handle's cancel(); a
// delivery calls everyone registered when it starts. Main actor only.
class DefaultActivityBarProviding final : public ActivityBarProviding,
                                          public std::enable_shared_from_this<DefaultActivityBarProviding> {
 public:
  DefaultActivityBarProviding() = default;

  std::vector<ActivityBarItem> items() const override { return items_; }
  std::optional<std::string> activeItemID() const override { return activeItemID_; }
  std::shared_ptr<ActivityBarObserverHandle> observe(std::function<void(const ActivityBarEvent&)> handler) override;
  void setItems(std::vector<ActivityBarItem> items) override;
  void activateItem(std::optional<std::string> id) override;
  ui_core::AnyView makeActivityBarView() override;

 private:
  // Makes `target` the active id; the previously active entry is looked up in `previousItems`.
  void applyActive(const std::optional<std::string>& target, const std::vector<ActivityBarItem>& previousItems);

  std::vector<ActivityBarItem> items_;
  std::optional<std::string> activeItemID_;
  platform::observation::ObserverMap<ActivityBarEvent> observers_;
};

}  // namespace kivo::provider_activity_bar
