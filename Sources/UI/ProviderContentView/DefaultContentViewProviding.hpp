#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Observation/ObserverMap.hpp"
#include "ProviderContentView/ContentViewProviding.hpp"

namespace kivo::provider_content_view {

// The in-memory content area every host registers. It holds either a single view or entries
// sorted by order (one per id; equal orders in the order of their last registration), never
// both; tabs are only remembered. Observers stay until their handle's cancel(); a
// change calls everyone registered when it is announced. Main actor only.
class DefaultContentViewProviding final : public ContentViewProviding,
                                          public std::enable_shared_from_this<DefaultContentViewProviding> {
 public:
  DefaultContentViewProviding() = default;

  std::vector<ContentTabItem> tabs() const override { return tabs_; }
  bool isDemoMode() const override { return isDemoMode_; }
  // Replaces everything in the area: N events for N tabs, one more when there was content.
  void setTabs(std::vector<ContentTabItem> tabs) override;
  // Stored only; nothing reads it.
  void setDemoMode(bool on) override { isDemoMode_ = on; }
  std::shared_ptr<ContentViewObserverHandle> observe(std::function<void(ContentViewEvent)> callback) override;
  // Drops every entry; notifies on every call.
  void setContentView(ui_core::AnyView view) override;
  // Replaces an entry of the same id and clears the single view; notifies on every call.
  void registerEntry(const std::string& id, std::int64_t order, ui_core::AnyView view) override;
  // Notifies only when an entry went.
  void removeEntry(const std::string& id) override;
  // Notifies only when there was content.
  void clearContent() override;
  ui_core::AnyView makeContentView() override;

  // What the area shows now: the entries as one ContentEntryStack, else the single view (maybe none).
  ui_core::AnyView resolvedContentView() const;

 private:
  struct Entry {
    std::string id;
    std::int64_t order = 0;
    ui_core::AnyView view;
  };

  void notify() { observers_.notifyEveryRegistered(ContentViewEvent::contentChanged); }

  std::vector<ContentTabItem> tabs_;
  bool isDemoMode_ = false;
  ui_core::AnyView contentView_;
  std::vector<Entry> entries_;
  platform::observation::ObserverMap<ContentViewEvent> observers_;
};

}  // namespace kivo::provider_content_view
