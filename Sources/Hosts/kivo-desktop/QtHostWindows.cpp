/*
 * Carries out the shell's and the theme runtime's window requests on Qt windows, and turns Qt
 * events into cancellable observations. A host window holds a guarded pointer that becomes null
 * when Qt destroys the window, so calls check it first and then do nothing or return a neutral
 * value. The application object keeps such wrappers in a list and leaves out the ones whose window
 * is gone. The frame's dark or light variant bypasses Qt and is written straight to the X server.
 */
#include "kivo-desktop/QtHostWindows.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QTimer>

#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>

#include "KivoUIQt/ViewWindow.hpp"

namespace kivo::kivo_desktop {

namespace {

HostRect rect(const QRect& r) { return {double(r.x()), double(r.y()), double(r.width()), double(r.height())}; }

// Rounds up so that the content never gets less room than asked: 300.2 by 200 becomes 301 by 200.
QSize qsize(kivo_factory::Size size) { return QSize(int(std::ceil(size.width)), int(std::ceil(size.height))); }

// Calls back after each event of one kind on one object until cancelled or released.
class EventObservation final : public QObject, public platform::observation::ObservationHandle {
 public:
  // The filter stays installed for as long as the handle lives, so a caller that drops the
  // returned handle stops the callbacks.
  EventObservation(QObject* target, QEvent::Type type, std::function<void()> onEvent)
      : target_(target), type_(type), onEvent_(std::move(onEvent)) {
    if (target_) target_->installEventFilter(this);
  }
  ~EventObservation() override { cancel(); }
  // Can be called repeatedly, and from inside the callback, because the stored function is kept.
  // The target may already be destroyed by then.
  void cancel() override {
    if (cancelled_) return;
    cancelled_ = true;
    if (target_) target_->removeEventFilter(this);
  }
  bool isCancelled() const override { return cancelled_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // A filter on the application object sees the events of other objects too, so the watched
    // object is compared as well as the type. The callback runs before the target handles the
    // event itself.
    if (!cancelled_ && watched == target_ && event->type() == type_ && onEvent_) onEvent_();
    // False lets the event travel on to its target; true would swallow it.
    return false;
  }

 private:
  QPointer<QObject> target_;
  QEvent::Type type_;
  std::function<void()> onEvent_;
  bool cancelled_ = false;
};

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
  // The 0 asks the server to create the atom if it does not exist yet. The reply is then waited
  // for, and it belongs to the caller, who frees it.
  const auto cookie = xcb_intern_atom(connection, 0, uint16_t(std::char_traits<char>::length(name)), name);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
  if (!reply) return XCB_ATOM_NONE;
  const xcb_atom_t atom = reply->atom;
  std::free(reply);
  return atom;
}

}  // namespace

std::optional<std::string> QtHostWindow::identifier() const { return identifier_; }

std::string QtHostWindow::title() const { return window_ ? window_->title().toStdString() : std::string(); }

void QtHostWindow::setTitle(const std::string& title) {
  if (window_) window_->setTitle(QString::fromStdString(title));
}

// Qt still counts a minimized window as visible, so that state is excluded here. A hidden window
// is neither visible nor miniaturized, whatever its state flags say.
bool QtHostWindow::isVisible() const { return window_ && window_->isVisible() && !isMiniaturized(); }

bool QtHostWindow::isMiniaturized() const { return window_ && window_->isVisible() && (window_->windowStates() & Qt::WindowMinimized); }

double QtHostWindow::alphaValue() const { return window_ ? window_->opacity() : 1; }

void QtHostWindow::setAlphaValue(double alpha) {
  if (window_) window_->setOpacity(alpha);
}

void QtHostWindow::close() {
  if (window_) window_->hide();
}

void QtHostWindow::deminiaturize() {
  // Clears the minimized flag alone, so a window that was also maximized keeps that state.
  if (window_) window_->setWindowStates(window_->windowStates() & ~Qt::WindowMinimized);
}

void QtHostWindow::makeKeyAndOrderFront() {
  if (!window_) return;
  // Shown first, since raising and activating apply to a window that is on screen.
  window_->show();
  window_->raise();
  window_->requestActivate();
}

HostRect QtHostWindow::frame() const { return window_ ? rect(window_->frameGeometry()) : HostRect{}; }

// With margins of 4 left, right and bottom and 30 on top, a frame at 100,100 of 808 by 634 gives
// content at 104,130 of 800 by 600. Without a window the margins are zero and the rectangle comes
// back unchanged.
HostRect QtHostWindow::contentRectForFrameRect(const HostRect& frame) const {
  const QMargins m = window_ ? window_->frameMargins() : QMargins();
  return {frame.x + m.left(), frame.y + m.top(), frame.width - m.left() - m.right(), frame.height - m.top() - m.bottom()};
}

// The exact inverse of contentRectForFrameRect for the same margins; a change to one must be
// mirrored in the other.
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
  return std::make_shared<EventObservation>(window_, QEvent::Resize, std::move(onResize));
}

void QtHostWindow::setAppearance(std::optional<kivo_ui::WindowAppearance> appearance) {
  // Remembered even when nothing can be written to the server, so appearance() still returns what
  // was set.
  appearance_ = appearance;
  writeThemeVariant();
}

void QtHostWindow::writeThemeVariant() {
  const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!window_ || !x11) return;  // another platform: the frame follows the desktop
  // The offscreen platform offers the X11 interface with no connection behind it.
  xcb_connection_t* connection = x11->connection();
  if (!connection) return;
  const xcb_atom_t variant = internAtom(connection, "_GTK_THEME_VARIANT");
  if (variant == XCB_ATOM_NONE) return;
  // winId() creates the native window if there is none yet, so the property has something to
  // attach to.
  const auto id = xcb_window_t(window_->winId());
  if (!appearance_) {
    // Removing the property, rather than writing a default, hands the choice back to the desktop.
    xcb_delete_property(connection, id, variant);
  } else {
    const char* value = *appearance_ == kivo_ui::WindowAppearance::dark ? "dark" : "light";
    // The format is 8 bits, so the length counts bytes without the terminating null: 4 for "dark",
    // 5 for "light".
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, variant, internAtom(connection, "UTF8_STRING"), 8,
                        uint32_t(std::char_traits<char>::length(value)), value);
  }
  // xcb buffers requests; without the flush the change could sit unsent until something else
  // flushes the connection.
  xcb_flush(connection);
}

// On the loop's next turn: a theme may be applied from inside an evaluation of the window's views.
void QtHostWindow::setContentNeedsDisplay() {
  // The cast gives null both for a destroyed window and for one of another type; the latter just
  // gets an ordinary repaint request.
  QPointer<ui_qt::ViewWindow> view = dynamic_cast<ui_qt::ViewWindow*>(window_.data());
  if (!view) {
    if (window_) window_->requestUpdate();
    return;
  }
  // The view is the timer's context and is also captured as a guarded pointer, so nothing is
  // refreshed if it is destroyed before the next turn.
  QTimer::singleShot(0, view.data(), [view] {
    if (view) view->refresh();
  });
}

std::vector<std::shared_ptr<HostWindow>> QtHostApplication::windows() const {
  std::vector<std::shared_ptr<HostWindow>> out;
  for (const auto& window : windows_)
    if (window->window()) out.push_back(window);
  return out;
}

void QtHostApplication::activate() {
  // When one of the program's windows already has the focus, it is left there. Otherwise the first
  // visible window in the order of adding is activated; minimized ones are passed over.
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
  // Starts at 1 to skip the program's own name.
  for (qsizetype i = 1; i < arguments.size(); ++i) out.push_back(arguments[i].toStdString());
  return out;
}

std::vector<std::shared_ptr<kivo_ui::AppWindow>> QtHostApplication::appWindows() const {
  std::vector<std::shared_ptr<kivo_ui::AppWindow>> out;
  for (const auto& window : windows_)
    if (window->window()) out.push_back(window);
  return out;
}

std::shared_ptr<platform::observation::ObservationHandle> QtAppWindowSystem::observeEffectiveAppearance(std::function<void()> onChange) {
  // The palette event is delivered to the application object, so one observation there covers all
  // windows.
  return std::make_shared<EventObservation>(QCoreApplication::instance(), QEvent::ApplicationPaletteChange, std::move(onChange));
}

// False when every window is hidden, minimized or destroyed, and when none was added.
bool QtHostApplication::hasVisibleWindows() const {
  for (const auto& window : windows_)
    if (window->isVisible()) return true;
  return false;
}

}  // namespace kivo::kivo_desktop
