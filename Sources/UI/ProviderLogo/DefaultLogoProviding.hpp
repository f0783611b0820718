#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Platform/Observation/ObserverMap.hpp"
#include "ProviderLogo/LogoProviding.hpp"

namespace kivo::provider_logo {

// The in-memory logo registry the hosts register: empty and not highlighted at first; nothing is
// persisted. Records of equal order keep the order in which their ids were first registered (a
// replaced record keeps its place). Every change of items announces itemsChanged, also one that
// changed nothing. Main actor only.
class DefaultLogoProviding final : public LogoProviding {
 public:
  DefaultLogoProviding() = default;

  bool isLogoHighlighted() const override { return isLogoHighlighted_; }
  // Observations kept until cancel(), called in registration order.
  [[nodiscard]] std::shared_ptr<LogoObserverHandle> observe(Observer callback) override;
  // Announces only a change.
  void setLogoHighlighted(bool highlighted) override;
  std::vector<LogoItem> allLogoItems() const override { return allLogoItems_; }
  void registerItem(LogoItem item) override;
  void unregisterItem(const std::string& id) override;
  void removeAll() override;

 private:
  void rebuild();

  bool isLogoHighlighted_ = false;
  std::vector<LogoItem> allLogoItems_;
  std::unordered_map<std::string, LogoItem> logoItems_;
  std::vector<std::string> logoItemOrder_;
  platform::observation::ObserverMap<LogoProvidingEvent> observers_;
};

}  // namespace kivo::provider_logo
