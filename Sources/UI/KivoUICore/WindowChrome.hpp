#pragma once

#include <functional>
#include <memory>

#include "KivoUICore/Geometry.hpp"
#include "Platform/Observation/ObservationHandle.hpp"

namespace kivo::ui_core {

// What views may ask of the window they are shown in: its state (full screen, and whether it
// draws buttons of its own at the leading end of its top edge, where a bar must leave them room)
// and the title-bar gestures a bar of the views' own stands in for. The host that shows a view
// tree gives it through the environment (WindowChromeKey); none outside a window. Main actor only.
class WindowChrome {
 public:
  virtual ~WindowChrome() = default;
  virtual bool isFullScreen() const = 0;
  virtual bool hasLeadingWindowButtons() const = 0;
  // Moves the window with the pressed pointer, which has gone `moved` points since the press:
  // `began` at the drag's start hands the move to the window manager; where it moves no windows,
  // each call puts the window under the pointer where the press caught it.
  virtual void moveWithPointer(bool began, Size moved) = 0;
  // Maximises the window, or gives it its size back when it is maximised.
  virtual void toggleMaximized() = 0;
  // Lets the window show on whichever workspace is active and above a window in full screen,
  // keeping what else it is set to; setting it again changes nothing.
  virtual void showOnEveryWorkspaceAboveFullScreen() {}
  // Calls `onChange` after each change of the window's state while the handle is kept.
  [[nodiscard]] virtual std::shared_ptr<platform::observation::ObservationHandle> observeState(
      std::function<void()> onChange) = 0;
};

struct WindowChromeKey {
  using Value = std::shared_ptr<WindowChrome>;
  static Value defaultValue() { return nullptr; }
};

}  // namespace kivo::ui_core
