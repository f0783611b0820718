#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "KivoFactory/HostFeatures.hpp"
#include "KivoFactory/HostIdentity.hpp"
#include "KivoUICore/AnyView.hpp"

namespace kivo::kernel_core {
class KernelCoreContainer;
}
namespace kivo::provider_menu_bar {
class MenuBarProviding;
}
namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::kivo_desktop {

// The measured natural heights of the status popover's three blocks, in points (0: not yet).
struct HostStatusBarHeights {
  double header = 0;
  double menu = 0;
  double pluginContent = 0;
  bool operator==(const HostStatusBarHeights&) const = default;
};

// What the heights make of the popover: the room left for the plugins' rows (never under 160), the
// height their section takes (0 until measured, else the rows' height within that room), whether it
// scrolls (more than half a point taller than the room) and the content height to ask for (0 until
// the header and the menu are both measured; the section counts only when there are plugin rows).
struct HostStatusBarPopoverLayout {
  double availablePluginHeight = 0;
  double pluginSectionHeight = 0;
  bool isScrollable = false;
  double totalHeight = 0;

  static HostStatusBarPopoverLayout make(const HostStatusBarHeights& heights, double maximumContentHeight, bool hasPluginItems);
  bool operator==(const HostStatusBarPopoverLayout&) const = default;
};

// Whether scrolled content goes on above and below the visible part: above once scrolled down by
// more than a point, below while more than a point of it lies past the container's end.
struct HostStatusBarScrollEdges {
  bool above = false;
  bool below = false;
  static HostStatusBarScrollEdges make(double offset, double containerHeight, double contentHeight) {
    return {offset > 1, offset + containerHeight < contentHeight - 1};
  }
  bool operator==(const HostStatusBarScrollEdges&) const = default;
};

// The popover's height limit: the visible height of the screen under the pointer less 32 (868
// without any screen), at most the configuration's maximum.
double hostStatusBarMaximumContentHeight(std::optional<double> screenVisibleHeight, double popoverMaximumHeight);

// The popup's side of the content height: each report, raised to at least 1 and held to the
// maximum, becomes the popup's height unless it is within half a point of the current one.
class HostStatusBarPopupHeight {
 public:
  explicit HostStatusBarPopupHeight(double maximum) : maximum_(maximum) {}
  // The new height, or none when the popup keeps its size.
  std::optional<double> update(double reported);
  std::optional<double> current() const { return desired_; }

 private:
  double maximum_;
  std::optional<double> desired_;
};

// The content of the popover that opens from the status item, `configuration.popoverWidth` wide on
// the theme's surface: a header (the application name in 15-point semibold over the version line
// "v<version>", the configuration's header accessory at the trailing end while there is a kernel),
// the plugins' popup items of `menuBar` between dividers in a section that scrolls once it is
// taller than the room it has (fading edges show where it goes on, with a chevron at the bottom),
// and one row per host menu item (the configuration's, or the default three), divided. A row's
// title is red when the item is destructive and white on the selection colour under the pointer;
// clicking it asks HostWindowOpener for the item's window and then runs its action. The measured
// content height goes to `onContentHeight` whenever it changes (never 0). Main actor.
class HostStatusBarHostView {
 public:
  HostStatusBarHostView(kivo_factory::HostIdentity identity, kivo_factory::HostStatusBarConfiguration configuration,
                        std::shared_ptr<provider_menu_bar::MenuBarProviding> menuBar,
                        std::weak_ptr<kernel_core::KernelCoreContainer> kernel, double maximumContentHeight,
                        std::function<void(double)> onContentHeight);

  ui_core::AnyView body(ui_core::ViewContext& context) const;

 private:
  kivo_factory::HostIdentity identity_;
  kivo_factory::HostStatusBarConfiguration configuration_;
  std::shared_ptr<provider_menu_bar::MenuBarProviding> menuBar_;
  std::weak_ptr<kernel_core::KernelCoreContainer> kernel_;
  double maximumContentHeight_;
  std::function<void(double)> onContentHeight_;
};

class HostKernelState;

// The popover's root over the kernel as the bootstrapper has it: the host view above with the
// kernel's status-bar contributions once it is ready (header and menu rows only before), in the
// theme service's theme when there is one, and passed through the configuration's wrapPopup.
struct HostStatusBarPopoverRoot {
  std::shared_ptr<HostKernelState> kernel;
  double maximumContentHeight = 0;
  std::function<void(double)> onContentHeight;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::kivo_desktop
