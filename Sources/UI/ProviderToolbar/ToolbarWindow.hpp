#pragma once

#include <memory>

#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/ObservableObject.hpp"
#include "KivoUICore/WindowChrome.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::provider_toolbar {

// The state of the window a toolbar is in, as far as the bar's leading room depends on it: full
// screen, and whether the window has buttons of its own at the leading end. It follows at most
// one window at a time; a change is published on a later turn of the main actor, and a burst of
// changes before that turn makes one update. Outside a window it reports a window with its
// buttons there, not in full screen. Main actor only.
class ToolbarWindowState final : public ui_core::ObservableObject, public std::enable_shared_from_this<ToolbarWindowState> {
 public:
  ToolbarWindowState() = default;
  // Stops following its window.
  ~ToolbarWindowState() override;

  bool isFullScreen() const noexcept { return look_.fullScreen; }
  bool hasLeadingWindowButtons() const noexcept { return look_.leadingButtons; }
  // The room the bar keeps at its leading edge: `reserve` for the window's buttons, none in full
  // screen or when the window has none there.
  double leadingInset(double reserve) const { return look_.fullScreen || !look_.leadingButtons ? 0 : reserve; }
  // Follows `window` (none: the bar left its window); the same window again only checks for a change.
  void attach(const std::shared_ptr<ui_core::WindowChrome>& window);
  bool isRefreshScheduled() const noexcept { return refreshScheduled_; }

 private:
  struct Look {
    bool fullScreen = false;
    bool leadingButtons = true;
    bool operator==(const Look&) const = default;
  };
  Look currentLook() const;
  void scheduleRefresh();
  void applyRefresh();

  Look look_;
  std::weak_ptr<ui_core::WindowChrome> window_;
  std::shared_ptr<platform::observation::ObservationHandle> stateObservation_;
  bool refreshScheduled_ = false;
};

// The layer under a toolbar's items through which the user handles the window as by its title
// bar: a press-drag on it moves the window, a double click maximises it or gives it its size
// back. It takes the window from the environment and keeps `windowState` attached to it.
struct WindowDragRegion {
  std::shared_ptr<ToolbarWindowState> windowState;
  bool operator==(const WindowDragRegion&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::provider_toolbar
