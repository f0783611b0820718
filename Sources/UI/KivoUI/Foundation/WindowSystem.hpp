#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/Observation/ObservationHandle.hpp"

namespace kivo::kivo_ui {

// The light or dark look a window is drawn with.
enum class WindowAppearance { light, dark };

// One top-level window of the application, as the theme runtime sees it. Main actor only.
class AppWindow {
 public:
  virtual ~AppWindow() = default;
  // The window's level; status-bar windows (the menu-bar item and its popover) have level 25.
  virtual int level() const = 0;
  // The appearance set on the window; none: it follows the system.
  virtual std::optional<WindowAppearance> appearance() const = 0;
  virtual void setAppearance(std::optional<WindowAppearance> appearance) = 0;
  virtual bool hasContentView() const = 0;
  // Marks the content view as needing to be drawn again.
  virtual void setContentNeedsDisplay() = 0;
};

// The application object's side of the windows: the list of its windows and the change of its
// effective appearance. A desktop host installs one; without it (the headless server) there is no
// application object and no window. Main actor only.
class WindowSystem {
 public:
  static constexpr int statusWindowLevel = 25;

  virtual ~WindowSystem() = default;
  // The application's windows, in its order.
  virtual std::vector<std::shared_ptr<AppWindow>> windows() const = 0;
  // Calls `onChange` on the main actor after each change of the application's effective appearance,
  // for as long as the handle is kept.
  [[nodiscard]] virtual std::shared_ptr<platform::observation::ObservationHandle> observeEffectiveAppearance(
      std::function<void()> onChange) = 0;

  // The installed window system, or none.
  static std::shared_ptr<WindowSystem> installed();
  // Replaces it (none removes it); returns the previous one.
  static std::shared_ptr<WindowSystem> install(std::shared_ptr<WindowSystem> windowSystem);
};

// Posted by the desktop host on the default notification centre once the application has finished
// launching, without object or user info.
inline constexpr const char* applicationDidFinishLaunchingNotification = "kivoApplicationDidFinishLaunching";

}  // namespace kivo::kivo_ui
