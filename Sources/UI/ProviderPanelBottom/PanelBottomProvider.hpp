#pragma once
// The in-memory tab registry. The remembered active id is read once, the first time a tab list
// needs an active tab that it lacks, and written only when the user chooses a tab.

#include <functional>

#include "KivoUICore/ObservableObject.hpp"
#include "Platform/Observation/ObserverMap.hpp"
#include "ProviderPanelBottom/PanelBottomProviding.hpp"

namespace kivo::provider_panel_bottom {

class PanelBottomProvider final : public PanelBottomProviding, public ui_core::ObservableObject {
 public:
  using Load = std::function<std::optional<std::string>()>;
  using Save = std::function<void(const std::optional<std::string>&)>;

  PanelBottomProvider(Load loadActiveItemID, Save saveActiveItemID);

  const std::vector<PanelBottomItem>& items() const override { return items_; }
  const std::optional<std::string>& activeItemID() const override { return activeItemID_; }
  std::shared_ptr<PanelBottomObserverHandle> observe(std::function<void(const PanelBottomEvent&)> callback) override;
  void registerItems(std::vector<PanelBottomItem> items) override;
  void unregisterItems(const std::string& ownerPluginID) override;
  void setActiveItemID(const std::optional<std::string>& id) override;

 private:
  bool contains(const std::string& id) const;
  const std::optional<std::string>& restoredActiveItemID();
  // Stores the new list, keeps or chooses the active tab and tells the observers.
  void replaceItems(std::vector<PanelBottomItem> items);

  std::vector<PanelBottomItem> items_;
  std::optional<std::string> activeItemID_;
  platform::observation::ObserverMap<PanelBottomEvent> observers_;
  Load load_;
  Save save_;
  std::optional<std::optional<std::string>> restored_;
};

}  // namespace kivo::provider_panel_bottom
