#include "KivoUIQt/WindowChrome.hpp"

#include <QCursor>
#include <QPointer>
#include <QWindow>

#include <utility>

#include "Platform/Observation/ObservationHandle.hpp"

namespace kivo::ui_qt {

namespace {

// Ends a connection to the window's state signal at the first cancel().
class ConnectionHandle final : public platform::observation::ObservationHandle {
 public:
  explicit ConnectionHandle(QMetaObject::Connection connection) : connection_(std::move(connection)) {}
  void cancel() override {
    if (std::exchange(cancelled_, true)) return;
    QObject::disconnect(connection_);
  }
  bool isCancelled() const override { return cancelled_; }

 private:
  QMetaObject::Connection connection_;
  bool cancelled_ = false;
};

class QtWindowChrome final : public ui_core::WindowChrome {
 public:
  explicit QtWindowChrome(QWindow& window) : window_(&window) {}

  bool isFullScreen() const override { return window_ && window_->windowStates().testFlag(Qt::WindowFullScreen); }
  bool hasLeadingWindowButtons() const override { return false; }

  void moveWithPointer(bool began, ui_core::Size moved) override {
    if (!window_) return;
    if (began) {
      followsPointer_ = !window_->startSystemMove();
      // Where the press caught the window.
      grab_ = QCursor::pos() - QPoint(qRound(moved.width), qRound(moved.height)) - window_->position();
    }
    if (followsPointer_) window_->setPosition(QCursor::pos() - grab_);
  }

  void toggleMaximized() override {
    if (!window_) return;
    if (window_->windowStates().testFlag(Qt::WindowMaximized)) window_->showNormal();
    else window_->showMaximized();
  }

  // A Qt popup is a window no window manager handles (override-redirect on X11): it shows on the
  // workspace that is active and over every window, the full-screen one too, when it is raised.
  // Any other window asks to be kept above the others (_NET_WM_STATE_ABOVE) and is raised.
  void showOnEveryWorkspaceAboveFullScreen() override {
    if (!window_) return;
    if (!window_->flags().testFlag(Qt::WindowStaysOnTopHint)) window_->setFlag(Qt::WindowStaysOnTopHint, true);
    if (window_->isVisible()) window_->raise();
  }

  std::shared_ptr<platform::observation::ObservationHandle> observeState(std::function<void()> onChange) override {
    if (!window_) return std::make_shared<ConnectionHandle>(QMetaObject::Connection());
    return std::make_shared<ConnectionHandle>(QObject::connect(window_.data(), &QWindow::windowStateChanged, window_.data(),
                                                               [onChange = std::move(onChange)](Qt::WindowState) { onChange(); }));
  }

 private:
  QPointer<QWindow> window_;
  bool followsPointer_ = false;
  QPoint grab_;
};

}  // namespace

std::shared_ptr<ui_core::WindowChrome> makeWindowChrome(QWindow& window) { return std::make_shared<QtWindowChrome>(window); }

ui_core::EnvironmentValues withWindowChrome(ui_core::EnvironmentValues environment, QWindow& window) {
  environment.set<ui_core::WindowChromeKey>(makeWindowChrome(window));
  return environment;
}

}  // namespace kivo::ui_qt
