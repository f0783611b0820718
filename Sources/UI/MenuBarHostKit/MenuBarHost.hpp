#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/Geometry.hpp"

namespace kivo::menu_bar_host {

// How the popover's content size is chosen: exactly a size, a width with a height that follows the
// content up to a maximum, or whatever the platform's popover makes of its content.
struct MenuBarPopoverSizing {
  enum class Kind { fixedSize, fixedWidth, intrinsic };
  Kind kind = Kind::intrinsic;
  ui_core::Size size;           // fixedSize
  double width = 0;             // fixedWidth
  double maximumHeight = 0;     // fixedWidth

  static MenuBarPopoverSizing fixedSize(ui_core::Size size) { return {Kind::fixedSize, size, 0, 0}; }
  static MenuBarPopoverSizing fixedWidth(double width, double maximumHeight) {
    return {Kind::fixedWidth, {}, width, maximumHeight};
  }
  static MenuBarPopoverSizing intrinsic() { return {}; }
  bool operator==(const MenuBarPopoverSizing&) const = default;
};

struct MenuBarHostConfiguration {
  double statusViewHeight = 22;
  MenuBarPopoverSizing popoverSizing = MenuBarPopoverSizing::intrinsic();
  std::optional<std::string> accessibilityIdentifier;
  std::optional<std::string> accessibilityLabel;
  // Bring the application forward when the popover opens.
  bool activatesApplication = false;
  bool operator==(const MenuBarHostConfiguration&) const = default;
};

// The platform's side, supplied by a back end (and by a recording stand-in in tests).
class MenuBarPopoverWindow {
 public:
  virtual ~MenuBarPopoverWindow() = default;
  virtual bool isShown() const = 0;
  // Below the status item (as near as the platform knows where it is), taking the keyboard focus;
  // closes by itself when the user turns to something else.
  virtual void show(bool activatesApplication) = 0;
  virtual void close() = 0;
  // Resizes a shown popover in place.
  virtual void setContentSize(ui_core::Size size) = 0;
  virtual void setNeedsLayout() = 0;
};

class MenuBarStatusItem {
 public:
  virtual ~MenuBarStatusItem() = default;
  // Whether the item has a button to show a view in and to click.
  virtual bool hasButton() const = 0;
  // Shows `statusView` at `height` points in the button with the accessibility identifier and
  // label (cleared when absent); a click (the standard one only: no other button, no menu) calls
  // `onClick`.
  virtual void setUpButton(ui_core::AnyView statusView, double height, const std::optional<std::string>& accessibilityIdentifier,
                           const std::optional<std::string>& accessibilityLabel, std::function<void()> onClick) = 0;
  // A popover over `content`, which fills it and resizes with it (its own ideal size sizes nothing).
  virtual std::unique_ptr<MenuBarPopoverWindow> makePopover(ui_core::AnyView content) = 0;
  // Gives the item back to the status area.
  virtual void remove() = 0;
};

class MenuBarStatusArea {
 public:
  virtual ~MenuBarStatusArea() = default;
  // A new item of variable length; none when the desktop has no status area.
  virtual std::unique_ptr<MenuBarStatusItem> makeItem() = 0;
};

// One status item with a popover opened by its click. install() puts the item up with a view in
// its button; the first click builds the popover from the factory (once per installation) and
// opens it, the next closes it. With fixed-width sizing the popover opens at its maximum height
// until its content reports a height, which then resizes it in place. Main actor only.
class MenuBarHost {
 public:
  explicit MenuBarHost(std::shared_ptr<MenuBarStatusArea> statusArea);
  ~MenuBarHost();
  MenuBarHost(const MenuBarHost&) = delete;
  MenuBarHost& operator=(const MenuBarHost&) = delete;

  bool isInstalled() const noexcept { return statusItem_ != nullptr; }
  bool isPopoverShown() const { return popover_ && popover_->isShown(); }
  const MenuBarHostConfiguration& configuration() const noexcept { return configuration_; }
  std::optional<double> maximumPopoverHeight() const noexcept { return maximumPopoverHeight_; }
  std::optional<double> desiredContentHeight() const noexcept { return desiredContentHeight_; }

  // Does nothing once installed (not even taking the new configuration or factory); stays
  // uninstalled when the status area gives no item or one without a button.
  void install(ui_core::AnyView statusView, MenuBarHostConfiguration configuration, ui_core::AnyViewFactory popoverContent);
  // The button's action: opens the popover (building it on the first click) or closes it.
  void togglePopover();
  void closePopover();
  // The content's measured height, for fixed-width sizing once the popover exists: held to
  // [1, maximum]; a change under half a point is ignored, as is a height that is not a number.
  void updateContentHeight(double height);
  // Closes and drops the popover and its factory, forgets the content height and gives the item back.
  void uninstall();

 private:
  MenuBarPopoverWindow* popover();
  void applySizing();

  std::shared_ptr<MenuBarStatusArea> statusArea_;
  MenuBarHostConfiguration configuration_;
  ui_core::AnyViewFactory popoverViewFactory_;
  std::optional<double> maximumPopoverHeight_;
  std::optional<double> desiredContentHeight_;
  std::unique_ptr<MenuBarStatusItem> statusItem_;
  std::unique_ptr<MenuBarPopoverWindow> popover_;
  // What the button's click reaches the host through; emptied when the host goes away.
  std::shared_ptr<MenuBarHost*> self_ = std::make_shared<MenuBarHost*>(this);
};

}  // namespace kivo::menu_bar_host
