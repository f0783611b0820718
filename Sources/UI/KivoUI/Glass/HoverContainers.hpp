#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "KivoUI/Foundation/Color.hpp"
#include "KivoUI/Glass/HoverCoordinator.hpp"
#include "KivoUI/Foundation/KivoTheme.hpp"
#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/Geometry.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::kivo_ui {

class KivoUITheme;

// The look of a status-bar or title-toolbar item: its content colour, the fill under the pointer
// and the fill while its popover is open (both in caption2).
enum class HoverContainerChrome { statusBar, titleToolbar };

struct HoverContainerLook {
  Color content;
  Color hoverFill;
  Color openFill;
  bool operator==(const HoverContainerLook&) const = default;
};
HoverContainerLook hoverContainerLook(const KivoUITheme& theme, HoverContainerChrome chrome);

// A status-bar or title-toolbar item: its rounded background (radius 8) tints under the pointer
// and while its popover is open; with a detail a click opens the detail in a popover at
// `arrowEdge` (claiming the shared coordinator's id after clearing any other) and a second click
// closes it (releasing the id). The popover closes whenever the coordinator's id moves away. The
// popover's content is the detail padded 24, exactly `popoverWidth` wide (padding included) and at
// least `popoverMinHeight` high when that is above 0, on the theme's popover surface.
struct StatusBarHoverContainer {
  std::optional<ui_core::AnyView> detailView;  // none: no popover, clicks do nothing
  ui_core::AnyView content;
  double popoverWidth = 480;
  double popoverMinHeight = 0;
  std::string id;
  ui_core::Edge arrowEdge = ui_core::Edge::top;
  HoverContainerChrome chrome = HoverContainerChrome::statusBar;
  std::shared_ptr<HoverCoordinator> coordinator = HoverCoordinator::shared();
  KivoTheme theme;

  // An item whose detail is a title (footnote medium) over a selectable text (caption).
  static StatusBarHoverContainer text(std::optional<std::string> title, std::string detailText, std::string id, ui_core::AnyView content);

  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// A sidebar toolbar button: the title-toolbar fills in a rounded shape of `cornerRadius`, a click
// that opens the bare detail in a popover at the leading edge (claiming and releasing the id like
// the status-bar item, but not following it), and the tooltip when there is no detail.
struct SidebarToolbarHoverContainer {
  ui_core::AnyView content;
  std::optional<ui_core::AnyView> detailView;
  std::string id;
  std::optional<std::string> tooltip;  // only without a detail
  double cornerRadius = 6;
  std::shared_ptr<HoverCoordinator> coordinator = HoverCoordinator::shared();
  KivoTheme theme;

  // A plain button running `action`, labelled by `label`, with no detail.
  static SidebarToolbarHoverContainer button(std::string id, std::optional<std::string> tooltip, std::function<void()> action,
                                             ui_core::AnyView label);

  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// Behind a popover's content: once that content is in its window, lets the window show on the
// active workspace and above a full-screen window (nothing outside a window).
struct SpaceAwarePopoverWindowConfigurator {
  bool operator==(const SpaceAwarePopoverWindowConfigurator&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// Hovering the content opens the detail in a popover at the leading edge, without a click or delay;
// it stays open while the pointer is over the content or the popover and closes 0.3 s after the
// pointer has left both, through the shared coordinator, so opening one detail closes any other.
// While open the content is highlighted with the selected-content colour at 0.2. The popover's
// content is the detail padded 12, 600 wide. When the popover is dismissed by a click outside or
// Escape, the id is released.
struct HoverableContainerView {
  static constexpr double popoverWidth = 600;

  ui_core::AnyView detailView;
  std::string id;
  ui_core::AnyView content;
  std::shared_ptr<HoverCoordinator> coordinator = HoverCoordinator::shared();

  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::kivo_ui
