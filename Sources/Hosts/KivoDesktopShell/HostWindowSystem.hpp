#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "KivoFactory/HostIdentity.hpp"
#include "Platform/Observation/ObservationHandle.hpp"

namespace kivo::kivo_desktop {

// A rectangle in points, origin at the top-left corner.
struct HostRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  kivo_factory::Size size() const { return {width, height}; }
  friend bool operator==(const HostRect&, const HostRect&) = default;
};

// One top-level window of the application as the shell sees it: what the delegate and the window
// opener match and show, and what the window bridges read and set. The toolkit's windows implement
// it in the program; tests use a fake. Main actor only.
class HostWindow {
 public:
  static constexpr int normalLevel = 0;

  virtual ~HostWindow() = default;

  // The scene id the window was opened for ("<id>" or "<id>-<n>"); none for windows of no scene.
  virtual std::optional<std::string> identifier() const = 0;
  virtual std::string title() const = 0;
  virtual void setTitle(const std::string& title) = 0;
  // Mapped and not minimised.
  virtual bool isVisible() const = 0;
  virtual bool isMiniaturized() const = 0;
  virtual bool canBecomeMain() const = 0;
  virtual int level() const = 0;
  virtual double alphaValue() const = 0;
  virtual void setAlphaValue(double alpha) = 0;
  virtual void close() = 0;
  virtual void deminiaturize() = 0;
  // Raises the window and gives it the keyboard focus.
  virtual void makeKeyAndOrderFront() = 0;

  // Geometry, for the minimum-size bridge. The content rectangle of a frame and back; the layout
  // rectangle is the part of the content that no titlebar or toolbar covers.
  virtual HostRect frame() const = 0;
  virtual HostRect contentRectForFrameRect(const HostRect& frame) const = 0;
  virtual HostRect frameRectForContentRect(const HostRect& content) const = 0;
  virtual HostRect contentLayoutRect() const = 0;
  virtual void setContentMinSize(kivo_factory::Size size) = 0;
  virtual void setMinSize(kivo_factory::Size size) = 0;
  virtual void setContentSize(kivo_factory::Size size) = 0;
  // Calls `onResize` after each change of the window's size while the handle is kept.
  [[nodiscard]] virtual std::shared_ptr<platform::observation::ObservationHandle> observeResize(std::function<void()> onResize) = 0;

  // Titlebar chrome, for the toolbar-placement bridge. A window whose titlebar the window manager
  // draws cannot have it transparent; such a window keeps its title, which is all that bar shows.
  virtual bool supportsTransparentTitlebar() const = 0;
  virtual bool isTitleVisible() const = 0;
  virtual void setTitleVisible(bool visible) = 0;
  virtual bool titlebarAppearsTransparent() const = 0;
  virtual void setTitlebarAppearsTransparent(bool transparent) = 0;
  virtual bool hasTitlebarSeparator() const = 0;
  virtual void setHasTitlebarSeparator(bool separator) = 0;
  virtual std::optional<std::string> accessibilityTitle() const = 0;
  virtual void setAccessibilityTitle(const std::string& title) = 0;
};

// The application object: its windows in its order, activation and the launch arguments.
class HostApplication {
 public:
  virtual ~HostApplication() = default;
  virtual std::vector<std::shared_ptr<HostWindow>> windows() const = 0;
  // Brings the application to the front, ignoring other applications.
  virtual void activate() = 0;
  // The process's arguments after the program's name.
  virtual std::vector<std::string> launchArguments() const = 0;

  // The installed application object, or none (no window exists: the headless server, most tests).
  static std::shared_ptr<HostApplication> installed();
  // Replaces it (none removes it); returns the previous one.
  static std::shared_ptr<HostApplication> install(std::shared_ptr<HostApplication> application);
};

// How the shell matches windows to scene ids. Windows without identifier never match.
struct HostWindowMatch {
  // The identifier is `id`, or `id` followed by "-" and anything.
  static bool sceneID(const HostWindow& window, const std::string& id);
  // The identifier contains the main window id and the window can become the main window.
  static bool mainWindow(const HostWindow& window, const std::string& mainWindowID);
  // Visible or minimised, can become main, at the normal level, and either identified as the main
  // window or titled with the app name.
  static bool reopenCandidate(const HostWindow& window, const std::string& mainWindowID, const std::string& appName);
  static bool exactIdentifier(const HostWindow& window, const std::string& id);
};

// How the application declares its main window: a single window, or a window group, of which
// several main windows can be open over the one kernel, each with the same content, title and size.
enum class HostMainWindowScene { singleWindow, windowGroup };

// The scene ids of a window group's windows: the group's id for a window while none has it, else
// the id followed by "-" and a number, from 2 on, never the same twice.
class HostWindowGroupIDs {
 public:
  explicit HostWindowGroupIDs(std::string id) : id_(std::move(id)) {}
  const std::string& id() const { return id_; }
  // The id of one more window beside `windows`.
  std::string next(const std::vector<std::shared_ptr<HostWindow>>& windows);

 private:
  std::string id_;
  int last_ = 1;
};

// Brings a window back: out of the dock when minimised, the application in front, the window key
// and on top.
void bringWindowToFront(HostApplication& application, HostWindow& window);

}  // namespace kivo::kivo_desktop
