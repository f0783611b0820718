/*
 * Puts Qt windows behind the host's window and application interfaces, converting between Qt's
 * integer geometry and the host's doubles. A QtHostWindow forwards each call to its QWindow and
 * falls back to a neutral answer, such as an empty title or rectangle, once that window is gone.
 * QtHostApplication answers from its list of these wrappers, and resize observers are event
 * filters on the window.
 */
#include "kivo-desktop/QtHostWindows.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>

#include <cmath>

namespace kivo::kivo_desktop {

namespace {

HostRect rect(const QRect& r) { return {double(r.x()), double(r.y()), double(r.width()), double(r.height())}; }

// Rounds up, so a window is not made smaller than asked: 300.2 by 200 becomes 301 by 200.
QSize qsize(kivo_factory::Size size) { return QSize(int(std::ceil(size.width)), int(std::ceil(size.height))); }

// Calls back after each resize of one window until cancelled or released.
class ResizeObservation final : public QObject, public platform::observation::ObservationHandle {
 public:
  // A null window gives an observation that never calls back.
  ResizeObservation(QWindow* window, std::function<void()> onResize) : window_(window), onResize_(std::move(onResize)) {
    if (window_) window_->installEventFilter(this);
  }
  // Releasing the last handle ends the observation, so the caller has to keep it for as long as it
  // wants callbacks.
  ~ResizeObservation() override { cancel(); }
  void cancel() override {
    if (cancelled_) return;
    cancelled_ = true;
    if (window_) window_->removeEventFilter(this);
  }
  bool isCancelled() const override { return cancelled_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!cancelled_ && watched == window_ && event->type() == QEvent::Resize && onResize_) onResize_();
    // The event is only watched; returning true would keep the resize from the window itself.
    return false;
  }

 private:
  QPointer<QWindow> window_;
  std::function<void()> onResize_;
  bool cancelled_ = false;
};

}  // namespace

std::optional<std::string> QtHostWindow::identifier() const { return identifier_; }

std::string QtHostWindow::title() const { return window_ ? window_->title().toStdString() : std::string(); }

void QtHostWindow::setTitle(const std::string& title) {
  if (window_) window_->setTitle(QString::fromStdString(title));
}

bool QtHostWindow::isVisible() const { return window_ && window_->isVisible() && !isMiniaturized(); }

// Qt still reports a minimized window as visible, hence both checks. A hidden window is neither
// visible nor miniaturized here.
bool QtHostWindow::isMiniaturized() const { return window_ && window_->isVisible() && (window_->windowStates() & Qt::WindowMinimized); }

double QtHostWindow::alphaValue() const { return window_ ? window_->opacity() : 1; }

void QtHostWindow::setAlphaValue(double alpha) {
  if (window_) window_->setOpacity(alpha);
}

// Only hides the window, so makeKeyAndOrderFront can show it again.
void QtHostWindow::close() {
  if (window_) window_->hide();
}

void QtHostWindow::deminiaturize() {
  // Clears the minimized bit alone, so a window that was also maximized comes back maximized.
  if (window_) window_->setWindowStates(window_->windowStates() & ~Qt::WindowMinimized);
}

void QtHostWindow::makeKeyAndOrderFront() {
  if (!window_) return;
  window_->show();
  window_->raise();
  window_->requestActivate();
}

HostRect QtHostWindow::frame() const { return window_ ? rect(window_->frameGeometry()) : HostRect{}; }

// Takes the frame margins off each side: with margins of 4 left, right and bottom and 30 on top, a
// frame at 100,100 of 800 by 600 gives content at 104,130 of 792 by 566. frameRectForContentRect
// does the reverse; without a window the margins are zero.
HostRect QtHostWindow::contentRectForFrameRect(const HostRect& frame) const {
  const QMargins m = window_ ? window_->frameMargins() : QMargins();
  return {frame.x + m.left(), frame.y + m.top(), frame.width - m.left() - m.right(), frame.height - m.top() - m.bottom()};
}

HostRect QtHostWindow::frameRectForContentRect(const HostRect& content) const {
  const QMargins m = window_ ? window_->frameMargins() : QMargins();
  return {content.x - m.left(), content.y - m.top(), content.width + m.left() + m.right(), content.height + m.top() + m.bottom()};
}

// Nothing of the toolkit's covers the content: the titlebar lies outside it.
HostRect QtHostWindow::contentLayoutRect() const { return window_ ? HostRect{0, 0, double(window_->width()), double(window_->height())} : HostRect{}; }

void QtHostWindow::setContentMinSize(kivo_factory::Size size) {
  if (window_) window_->setMinimumSize(qsize(size));
}

// The window manager keeps the frame around the content, so the content's minimum bounds the frame.
void QtHostWindow::setMinSize(kivo_factory::Size) {}

void QtHostWindow::setContentSize(kivo_factory::Size size) {
  if (window_) window_->resize(qsize(size));
}

std::shared_ptr<platform::observation::ObservationHandle> QtHostWindow::observeResize(std::function<void()> onResize) {
  return std::make_shared<ResizeObservation>(window_, std::move(onResize));
}

// Wrappers whose Qt window is gone are left out.
std::vector<std::shared_ptr<HostWindow>> QtHostApplication::windows() const {
  std::vector<std::shared_ptr<HostWindow>> out;
  for (const auto& window : windows_)
    if (window->window()) out.push_back(window);
  return out;
}

void QtHostApplication::activate() {
  // Focus stays where it is if one of the application's windows has it; otherwise the first
  // visible window in list order is activated, and with none visible nothing happens.
  if (QGuiApplication::focusWindow()) return;
  for (const auto& window : windows_)
    if (window->isVisible()) {
      window->window()->requestActivate();
      return;
    }
}

std::vector<std::string> QtHostApplication::launchArguments() const {
  std::vector<std::string> out;
  const QStringList arguments = QCoreApplication::arguments();
  // Starts at 1 to leave out the program's own name.
  for (qsizetype i = 1; i < arguments.size(); ++i) out.push_back(arguments[i].toStdString());
  return out;
}

bool QtHostApplication::hasVisibleWindows() const {
  for (const auto& window : windows_)
    if (window->isVisible()) return true;
  return false;
}

}  // namespace kivo::kivo_desktop
