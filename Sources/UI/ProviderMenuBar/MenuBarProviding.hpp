#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/ObservableObject.hpp"
#include "Platform/Observation/ObservationHandle.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::provider_menu_bar {

// One view contributed to the menu-bar status item, identified by `id` within its list.
struct MenuBarContribution {
  std::string id;
  // The item's tooltip in the row of content items.
  std::string title;
  // Sort key; smaller comes first, equal orders by id.
  std::int64_t order = 0;
  std::string ownerPluginID;
  // Builds the item's view; main actor.
  ui_core::AnyViewFactory makeView;
};

// Which list changed.
enum class MenuBarEvent { contentItemsChanged, popupItemsChanged };

// Ends an observation on cancel(). Releasing the handle does not: the callback stays until
// cancel() or until the registry goes away.
using MenuBarObserverHandle = platform::observation::ObservationHandle;

// The view of a list of contributions as read when it was made: the content items side by side
// (spacing 4, each with its title as tooltip), or the popup items stacked (spacing 0, each filling
// the width). The host that draws the status item evaluates it.
struct MenuBarItemsView {
  enum class Layout { contentRow, popupStack };

  Layout layout;
  std::vector<MenuBarContribution> items;
  // Content items in a row (centred, 4 apart), each with its title as tooltip; popup items
  // stacked (leading, no space between), each filling the width and height it is offered.
  ui_core::AnyView body() const {
    std::vector<ui_core::AnyView> views;
    views.reserve(items.size());
    for (const auto& item : items) {
      auto view = item.makeView ? item.makeView() : ui_core::AnyView();
      views.push_back(layout == Layout::contentRow
                          ? view.help(item.title).id(item.id)
                          : view.frame(ui_core::FlexibleFrame{.maxWidth = ui_core::infinity, .maxHeight = ui_core::infinity})
                                .id(item.id));
    }
    if (layout == Layout::contentRow) return ui_core::HStack(std::move(views), {.spacing = 4});
    return ui_core::VStack(std::move(views), {.alignment = ui_core::HorizontalAlignment::leading, .spacing = 0});
  }
};

// The registry of views placed into the application's menu-bar status item: content items in a
// row, popup items in the popover. Main actor only: observers are called there, synchronously,
// from inside the operation that caused the event.
class MenuBarProviding {
 public:
  using Observer = std::function<void(MenuBarEvent)>;

  virtual ~MenuBarProviding() = default;

  // Sorted by order, then id.
  virtual std::vector<MenuBarContribution> contentItems() const = 0;
  virtual std::vector<MenuBarContribution> popupItems() const = 0;
  [[nodiscard]] virtual std::shared_ptr<MenuBarObserverHandle> observe(Observer callback) = 0;
  // Replace a list (duplicate ids kept) and announce it, every call.
  virtual void setContentItems(std::vector<MenuBarContribution> items) = 0;
  virtual void setPopupItems(std::vector<MenuBarContribution> items) = 0;

  // Add one item unless its list has one of that id (then nothing is sent).
  void addContentItem(const MenuBarContribution& item);
  void addPopupItem(const MenuBarContribution& item);
  // Remove matching items from both lists; a list without a match is left alone and sends nothing.
  void removeItems(const std::set<std::string>& ids);
  void removeItems(const std::string& ownerPluginID);
  // MenuBarItemsView values of the lists as they are now.
  ui_core::AnyView makeContentItemsView() const;
  ui_core::AnyView makePopupItemsView() const;
};

// A counter that goes up by one on every event of a registry (announced first, so a view that
// observes the model redraws on a change). It observes from its creation until stopObserving(); a
// released model's callback stays registered with the registry and does nothing.
class MenuBarRefreshModel : public ui_core::ObservableObject {
 public:
  static std::shared_ptr<MenuBarRefreshModel> make(std::shared_ptr<MenuBarProviding> provider);

  // Starts observing at once.
  explicit MenuBarRefreshModel(std::shared_ptr<MenuBarProviding> provider);
  ~MenuBarRefreshModel() override;

  std::int64_t revision() const noexcept { return revision_; }
  const std::shared_ptr<MenuBarProviding>& provider() const noexcept { return provider_; }
  // Does nothing while observing.
  void startObserving();
  void stopObserving();

 private:
  std::int64_t revision_ = 0;
  std::shared_ptr<MenuBarProviding> provider_;
  std::shared_ptr<MenuBarObserverHandle> observer_;
  // What the registry's callbacks reach the model through; emptied when the model goes away.
  std::shared_ptr<MenuBarRefreshModel*> self_ = std::make_shared<MenuBarRefreshModel*>(this);
};

}  // namespace kivo::provider_menu_bar
