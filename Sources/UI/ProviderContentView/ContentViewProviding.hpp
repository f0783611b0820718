#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/NoopObservationHandle.hpp"
#include "Platform/Observation/ObservationHandle.hpp"

namespace kivo::provider_content_view {

// One tab of content, handed over as a whole list through setTabs().
struct ContentTabItem {
  std::string id;
  // Stored, never read by the service.
  std::string title;
  std::int64_t order = 0;
  ui_core::AnyView content;
};

// What the content area shows may have changed.
enum class ContentViewEvent { contentChanged };

using ContentViewObserverHandle = platform::observation::ObservationHandle;
using NoopContentViewObserverHandle = ui_core::NoopObservationHandle;

// The workbench's main content area: one single view, or ordered entries that plugins register.
// Every requirement but setContentView() and makeContentView() has a default here, so a conformer
// that implements only those two is a single-view area in which the last registration wins.
// Main actor only.
class ContentViewProviding {
 public:
  virtual ~ContentViewProviding() = default;

  virtual std::vector<ContentTabItem> tabs() const { return {}; }
  virtual bool isDemoMode() const { return false; }
  // clearContent(), then registerEntry() once per tab in ascending order (stable).
  virtual void setTabs(std::vector<ContentTabItem> tabs);
  virtual void setDemoMode(bool) {}
  // The default keeps no observers: the callback is never called.
  virtual std::shared_ptr<ContentViewObserverHandle> observe(std::function<void(ContentViewEvent)> callback);
  virtual void setContentView(ui_core::AnyView view) = 0;
  // The default ignores id and order and sets the view.
  virtual void registerEntry(const std::string& id, std::int64_t order, ui_core::AnyView view);
  // The default clears the view, whatever the id.
  virtual void removeEntry(const std::string& id);
  virtual void clearContent();
  // One self-updating view of the area.
  virtual ui_core::AnyView makeContentView() = 0;

 protected:
  // Sorts tabs by order, stable.
  static void sortTabs(std::vector<ContentTabItem>& tabs);
  // The registrations of setTabs(): clearContent(), then one registerEntry() per (sorted) tab.
  void replaceWithTabs(const std::vector<ContentTabItem>& sortedTabs);
};

}  // namespace kivo::provider_content_view
