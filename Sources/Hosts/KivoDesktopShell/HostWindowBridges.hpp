#pragma once

#include <memory>
#include <optional>
#include <string>

#include "KivoDesktopShell/HostWindowSystem.hpp"
#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/Node.hpp"
#include "KivoUICore/ViewGraph.hpp"

namespace kivo::kivo_desktop {

// Makes a window's minimum size follow a content minimum size (w, h), counting the part of the
// content that a titlebar or toolbar covers: the content minimum becomes (w, h + overlap), the
// frame minimum the frame around it, and a smaller window grows to it. A size with a dimension that
// is not finite is never applied.
void applyMinimumContentSize(kivo_factory::Size minimumSize, HostWindow& window);

// The window side of the minimum-size bridge: applies the size when it enters a window, on every
// update and after each resize of its window (not again for the resize it causes itself). Holds
// its window weakly: the window owns the view tree it sits in. Made shared (its resize callback
// holds it weakly).
class HostMinimumSizeView : public std::enable_shared_from_this<HostMinimumSizeView> {
 public:
  explicit HostMinimumSizeView(kivo_factory::Size minimumSize) : minimumSize_(minimumSize) {}
  ~HostMinimumSizeView();
  HostMinimumSizeView(const HostMinimumSizeView&) = delete;
  HostMinimumSizeView& operator=(const HostMinimumSizeView&) = delete;

  kivo_factory::Size minimumSize() const { return minimumSize_; }
  void setMinimumSize(kivo_factory::Size size) { minimumSize_ = size; }
  // The view entered `window` (none: it left its window).
  void moveToWindow(const std::shared_ptr<HostWindow>& window);
  void applyMinimumSizeIfPossible();

 private:
  void observeWindow(const std::shared_ptr<HostWindow>& window);

  kivo_factory::Size minimumSize_;
  std::weak_ptr<HostWindow> observedWindow_;
  bool hasWindow_ = false;
  std::shared_ptr<platform::observation::ObservationHandle> resizeObserver_;
  bool isApplyingMinimumSize_ = false;
};

// The window side of the toolbar-placement bridge: a visible but empty title over a transparent
// titlebar without separator, and the window's accessibility title. Every step writes only what
// differs; a window whose titlebar the window manager draws keeps its title and its bar.
class HostToolbarPlacementHostView {
 public:
  const std::optional<std::string>& titleForAccessibility() const { return titleForAccessibility_; }
  // Applies the chrome again when the value changed.
  void setTitleForAccessibility(std::optional<std::string> title);
  void moveToWindow(const std::shared_ptr<HostWindow>& window);
  void applyWindowChrome();

 private:
  std::weak_ptr<HostWindow> window_;
  std::optional<std::string> titleForAccessibility_;
};

// Sets the window's title to `title` when it differs.
void applyWindowTitle(HostWindow& window, const std::string& title);

// The three bridges as views: each hosts its window-side object, which the window's
// HostWindowBridgeHost makes, updates and lets go. They draw nothing and take no room of their own
// (place them in an overlay without hit testing or in a background).
struct HostMinimumSizeBridge final : ui_core::NativeViewDescription {
  static constexpr const char* kindName = "kivo.host.minimum-size";
  kivo_factory::Size minimumSize;
  explicit HostMinimumSizeBridge(kivo_factory::Size size) : minimumSize(size) {}
  std::string kind() const override { return kindName; }
  std::shared_ptr<void> makeCoordinator() const override { return std::make_shared<HostMinimumSizeView>(minimumSize); }
  static ui_core::AnyView view(kivo_factory::Size minimumSize);
};

struct HostToolbarPlacementBridge final : ui_core::NativeViewDescription {
  static constexpr const char* kindName = "kivo.host.toolbar-placement";
  std::optional<std::string> accessibilityTitle;
  explicit HostToolbarPlacementBridge(std::optional<std::string> title) : accessibilityTitle(std::move(title)) {}
  std::string kind() const override { return kindName; }
  std::shared_ptr<void> makeCoordinator() const override { return std::make_shared<HostToolbarPlacementHostView>(); }
  static ui_core::AnyView view(std::optional<std::string> accessibilityTitle);
};

struct HostWindowTitleGuard final : ui_core::NativeViewDescription {
  static constexpr const char* kindName = "kivo.host.window-title";
  std::string title;
  explicit HostWindowTitleGuard(std::string t) : title(std::move(t)) {}
  std::string kind() const override { return kindName; }
  std::shared_ptr<void> makeCoordinator() const override;
  static ui_core::AnyView view(std::string title);
};

// The bridges' host in one window's view graph: hands each bridge the window when it is made,
// passes the bridge's values on at each update and takes the window away when the bridge goes.
// Other hosted views are not its business.
class HostWindowBridgeHost final : public ui_core::NativeViewHost {
 public:
  explicit HostWindowBridgeHost(std::weak_ptr<HostWindow> window) : window_(std::move(window)) {}
  void make(ui_core::NodeID node, const ui_core::NativeViewDescription& description,
            const std::shared_ptr<void>& coordinator) override;
  void update(ui_core::NodeID node, const ui_core::NativeViewDescription& description,
              const std::shared_ptr<void>& coordinator) override;
  void dismantle(ui_core::NodeID node, const ui_core::NativeViewDescription& description,
                 const std::shared_ptr<void>& coordinator) override;

  const std::weak_ptr<HostWindow>& window() const { return window_; }
  // The window's effective appearance changed (the desktop's look reached it): while the window
  // shows a theme bridge, the bridge tells the theme registry.
  void windowAppearanceDidChange() const;

 private:
  std::weak_ptr<HostWindow> window_;
  int themeBridges_ = 0;
};

}  // namespace kivo::kivo_desktop
