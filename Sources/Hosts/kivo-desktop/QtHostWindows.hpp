#pragma once

#include <QPointer>
#include <QWindow>

#include <memory>
#include <string>
#include <vector>

#include "KivoDesktopShell/HostWindowSystem.hpp"
#include "KivoUI/Foundation/WindowSystem.hpp"

namespace kivo::kivo_desktop {

// A Qt top-level window as the shell and the theme runtime see it. Its titlebar is the window
// manager's, so it stays opaque and titled; closing it through the shell hides it (the program
// keeps its windows and shows them again). The accessible name of a window is its title. Its
// appearance is the dark or light variant it asks the window manager to draw its frame in (on X11
// the window property _GTK_THEME_VARIANT; none: the desktop's). Main actor.
class QtHostWindow final : public HostWindow, public kivo_ui::AppWindow {
 public:
  QtHostWindow(QWindow* window, std::string identifier) : window_(window), identifier_(std::move(identifier)) {}

  QWindow* window() const { return window_; }

  std::optional<std::string> identifier() const override;
  std::string title() const override;
  void setTitle(const std::string& title) override;
  bool isVisible() const override;
  bool isMiniaturized() const override;
  bool canBecomeMain() const override { return window_ != nullptr; }
  int level() const override { return normalLevel; }
  std::optional<kivo_ui::WindowAppearance> appearance() const override { return appearance_; }
  void setAppearance(std::optional<kivo_ui::WindowAppearance> appearance) override;
  bool hasContentView() const override { return window_ != nullptr; }
  void setContentNeedsDisplay() override;
  double alphaValue() const override;
  void setAlphaValue(double alpha) override;
  void close() override;
  void deminiaturize() override;
  void makeKeyAndOrderFront() override;

  HostRect frame() const override;
  HostRect contentRectForFrameRect(const HostRect& frame) const override;
  HostRect frameRectForContentRect(const HostRect& content) const override;
  HostRect contentLayoutRect() const override;
  void setContentMinSize(kivo_factory::Size size) override;
  void setMinSize(kivo_factory::Size size) override;
  void setContentSize(kivo_factory::Size size) override;
  std::shared_ptr<platform::observation::ObservationHandle> observeResize(std::function<void()> onResize) override;

  bool supportsTransparentTitlebar() const override { return false; }
  bool isTitleVisible() const override { return true; }
  void setTitleVisible(bool) override {}
  bool titlebarAppearsTransparent() const override { return false; }
  void setTitlebarAppearsTransparent(bool) override {}
  bool hasTitlebarSeparator() const override { return true; }
  void setHasTitlebarSeparator(bool) override {}
  std::optional<std::string> accessibilityTitle() const override { return title(); }
  void setAccessibilityTitle(const std::string& title) override { setTitle(title); }

 private:
  void writeThemeVariant();

  QPointer<QWindow> window_;
  std::string identifier_;
  std::optional<kivo_ui::WindowAppearance> appearance_;
};

// The application object over the program's windows, in the order they were added.
class QtHostApplication final : public HostApplication {
 public:
  void add(std::shared_ptr<QtHostWindow> window) { windows_.push_back(std::move(window)); }
  // Forgets the windows that were destroyed.
  void removeClosedWindows() {
    std::erase_if(windows_, [](const auto& window) { return !window->window(); });
  }
  std::vector<std::shared_ptr<HostWindow>> windows() const override;
  void activate() override;
  std::vector<std::string> launchArguments() const override;
  // Whether any of its windows is on screen.
  bool hasVisibleWindows() const;
  // The same windows for the theme runtime.
  std::vector<std::shared_ptr<kivo_ui::AppWindow>> appWindows() const;

 private:
  std::vector<std::shared_ptr<QtHostWindow>> windows_;
};

// The theme runtime's view of the program's windows: the application's windows, and a change of
// the desktop's palette (the platform theme's light or dark) as the effective appearance change.
class QtAppWindowSystem final : public kivo_ui::WindowSystem {
 public:
  explicit QtAppWindowSystem(std::shared_ptr<QtHostApplication> application) : application_(std::move(application)) {}
  std::vector<std::shared_ptr<kivo_ui::AppWindow>> windows() const override { return application_->appWindows(); }
  std::shared_ptr<platform::observation::ObservationHandle> observeEffectiveAppearance(std::function<void()> onChange) override;

 private:
  std::shared_ptr<QtHostApplication> application_;
};

}  // namespace kivo::kivo_desktop
