#pragma once

// Inside the Qt back end only: the popovers, sheets, menus and tooltips a window's views present,
// each in a top-level popup window of its own placed over the window.

#include <QPointF>
#include <QTimer>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/Environment.hpp"
#include "KivoUICore/Interaction.hpp"
#include "KivoUICore/ViewGraph.hpp"

class QMenu;
class QWindow;

namespace kivo::ui_qt {

class ViewWindow;

// The look of a popover: its content in a rounded body with the arrow at the anchor, laid out in
// the placement's frame (the view's origin is the frame's).
ui_core::AnyView popoverSurface(ui_core::AnyView content, const ui_core::PopoverPlacement& placement, ui_core::ColorScheme scheme);
// The size a view chooses for itself when offered `limit`, measured with Qt's text engine.
ui_core::Size fittingSize(const ui_core::AnyView& view, const ui_core::EnvironmentValues& environment, ui_core::Size limit);
// Where a popover of `content` presented from `anchor` goes inside `bounds`.
ui_core::PopoverPlacement placePopoverContent(const ui_core::AnyView& content, const ui_core::Rect& anchor, ui_core::Edge arrowEdge,
                                              const ui_core::Rect& bounds, const ui_core::EnvironmentValues& environment);

// Keeps one window's popup windows in step with what its views present: opens the surfaces that
// appear, updates the ones that stay and closes the ones that go. A click outside a popover or
// Escape closes it through the surface's dismissal, which writes the views' binding back.
class PopupHost {
 public:
  explicit PopupHost(ViewWindow& owner);
  ~PopupHost();
  PopupHost(const PopupHost&) = delete;
  PopupHost& operator=(const PopupHost&) = delete;

  void sync();
  // A press in the owner window while a popover is open closes the popover and is taken by it.
  bool pressedOutside();
  // The tooltip shows once the pointer rests over a view with one; moving on or leaving hides it.
  void pointerMoved(QPointF location);
  void pointerLeft();
  // The context menu of the views under `location`, if they have one.
  bool showContextMenu(QPointF location);

  // The open popup windows (popovers, sheets, the tooltip) and the open menu, for tests.
  std::vector<QWindow*> windows() const;
  QMenu* menu() const;

  struct Open;

 private:
  void syncOnce();
  void open(const ui_core::PresentedSurface& surface, const std::shared_ptr<Open>& open);
  void place(const ui_core::PresentedSurface& surface, Open& open);
  void close(Open& open);
  // The screen reader's label of the view that presents a surface.
  std::string presenterLabel(ui_core::NodeID node) const;
  void showTooltip();
  void hideTooltip();

  ViewWindow& owner_;
  std::map<std::pair<ui_core::NodeID, int>, std::shared_ptr<Open>> open_;
  QTimer tooltipTimer_;
  QPointF tooltipAt_;
  std::unique_ptr<ViewWindow> tooltip_;
  std::string tooltipText_;
  QMenu* contextMenu_ = nullptr;
  bool syncing_ = false;
  bool syncAgain_ = false;
};

// A Qt menu of the views' menu items: titles, shortcuts, dividers, disabled items and submenus;
// choosing an item runs its action; in the widget palette of `scheme`. Needs a QApplication (Qt's
// menus are widgets).
QMenu* makeMenu(const std::vector<ui_core::MenuItem>& items, ui_core::ColorScheme scheme);

}  // namespace kivo::ui_qt
