#pragma once

#include <memory>
#include <vector>

#include "Platform/Observation/ObserverMap.hpp"
#include "ProviderDocsView/DocsViewProviding.hpp"

namespace kivo::provider_docs_view {

// The in-memory docs registry the hosts register: both lists empty at first; nothing is persisted.
// Main actor only.
class DefaultDocsViewProviding final : public DocsViewProviding {
 public:
  DefaultDocsViewProviding() = default;

  // Observations kept until cancel(), called in registration order; nothing is sent on subscribing.
  [[nodiscard]] std::shared_ptr<DocsViewObserverHandle> observe(Observer callback) override {
    return observers_.add(std::move(callback));
  }
  std::vector<DocsEntry> aboutEntries() const override { return aboutEntries_; }
  std::vector<DocsEntry> manualEntries() const override { return manualEntries_; }
  void setAboutEntries(std::vector<DocsEntry> entries) override {
    aboutEntries_ = std::move(entries);
    observers_.notify(DocsViewEvent::aboutEntriesChanged);
  }
  void setManualEntries(std::vector<DocsEntry> entries) override {
    manualEntries_ = std::move(entries);
    observers_.notify(DocsViewEvent::manualEntriesChanged);
  }

 private:
  std::vector<DocsEntry> aboutEntries_;
  std::vector<DocsEntry> manualEntries_;
  platform::observation::ObserverMap<DocsViewEvent> observers_;
};

}  // namespace kivo::provider_docs_view
