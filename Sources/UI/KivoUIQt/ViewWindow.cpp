#include "KivoUIQt/ViewWindow.hpp"

#include <QBackingStore>
#include <QDropEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPointer>
#include <QRegion>
#include <QScreen>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>

#include "KivoUICore/AnimationClock.hpp"
#include "KivoUICore/ViewGraph.hpp"
#include "KivoUIQt/Accessible.hpp"
#include "KivoUIQt/Clipboard.hpp"
#include "KivoUIQt/SavePanel.hpp"
#include "KivoUIQt/WindowViewHosts.hpp"
#include "KivoUIQt/DisplayListPainter.hpp"
#include "KivoUIQt/DragDrop.hpp"
#include "KivoUIQt/PopupWindows.hpp"
#include "KivoUIQt/QtTextMeasurer.hpp"
#include "KivoUIQt/TextEditing.hpp"
#include "KivoUIQt/WindowChrome.hpp"

namespace kivo::ui_qt {
namespace {

using ui_core::Key;
using ui_core::KeyModifier;

ui_core::Point pointOf(QPointF p) { return {p.x(), p.y()}; }

Qt::CursorShape shapeOf(ui_core::Cursor cursor) {
  switch (cursor) {
    case ui_core::Cursor::pointingHand: return Qt::PointingHandCursor;
    case ui_core::Cursor::iBeam: return Qt::IBeamCursor;
    // The views' resize cursors move split dividers.
    case ui_core::Cursor::resizeLeftRight: return Qt::SplitHCursor;
    case ui_core::Cursor::resizeUpDown: return Qt::SplitVCursor;
    case ui_core::Cursor::openHand: return Qt::OpenHandCursor;
    case ui_core::Cursor::closedHand: return Qt::ClosedHandCursor;
    default: return Qt::ArrowCursor;
  }
}

// Control is the shortcut modifier on this desktop, as command is elsewhere.
KeyModifier modifiersOf(Qt::KeyboardModifiers modifiers) {
  KeyModifier out = KeyModifier::none;
  if (modifiers & Qt::ControlModifier) out = out | KeyModifier::command;
  if (modifiers & Qt::AltModifier) out = out | KeyModifier::option;
  if (modifiers & Qt::MetaModifier) out = out | KeyModifier::control;
  if (modifiers & Qt::ShiftModifier) out = out | KeyModifier::shift;
  return out;
}

std::optional<Key> keyOf(const QKeyEvent& event) {
  switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return Key{Key::Named::returnKey};
    case Qt::Key_Escape: return Key{Key::Named::escape};
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return Key{Key::Named::tab};  // Shift+Tab arrives as Backtab
    case Qt::Key_Space: return Key{Key::Named::space};
    case Qt::Key_Backspace: return Key{Key::Named::deleteBackward};
    case Qt::Key_Delete: return Key{Key::Named::deleteForward};
    case Qt::Key_Up: return Key{Key::Named::upArrow};
    case Qt::Key_Down: return Key{Key::Named::downArrow};
    case Qt::Key_Left: return Key{Key::Named::leftArrow};
    case Qt::Key_Right: return Key{Key::Named::rightArrow};
    default: break;
  }
  // The character of the key itself (shortcuts are matched in lower case, whatever the modifiers).
  if (event.key() >= Qt::Key_Space && event.key() <= Qt::Key_AsciiTilde)
    return Key::character_(QChar(event.key()).toLower().unicode());
  const QString text = event.text();
  if (!text.isEmpty() && text[0].isPrint()) return Key::character_(text.toLower().toUcs4().value(0));
  return std::nullopt;
}

}  // namespace

ViewWindow::ViewWindow(ui_core::AnyView root, ui_core::EnvironmentValues environment)
    : graph_(std::make_unique<ui_core::ViewGraph>(std::move(root), withWindowChrome(std::move(environment), *this))),
      painter_(std::make_unique<DisplayListPainter>()),
      popups_(std::make_unique<PopupHost>(*this)) {
  setSurfaceType(QSurface::RasterSurface);
  store_ = std::make_unique<QBackingStore>(this);
  viewHosts_ = std::make_unique<WindowViewHosts>(*this);
  graph_->setNativeViewHost(&viewHosts_->host());
  graph_->setTextMeasurer(std::make_shared<QtTextMeasurer>());
  // Animations run on the display's time; offscreen rendering has no clock and so stays still.
  graph_->setClock(std::make_shared<ui_core::SteadyAnimationClock>());
  animationTimer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&animationTimer_, &QTimer::timeout, this, [this] { animationFrame(); });
  editing_ = std::make_unique<TextEditing>(*graph_, std::make_shared<QtClipboard>());
  painter_->setFieldDrawer([editing = editing_.get()](QPainter& p, const ui_core::DisplayItem& item, ui_core::ColorScheme scheme) {
    editing->draw(p, item, scheme);
  });
  installAccessibleFactory();
  installSaveServices();
  QPointer<ViewWindow> self(this);
  editing_->setRepaintHandler([self] {
    if (self) self->refresh();
  });
  graph_->setNeedsUpdateHandler([self] {
    if (!self || self->refreshPosted_) return;
    self->refreshPosted_ = true;
    QTimer::singleShot(0, self.data(), [self] {
      if (!self) return;
      self->refreshPosted_ = false;
      self->refresh();
    });
  });
}

ViewWindow::~ViewWindow() = default;

void ViewWindow::setNativeViewHost(ui_core::NativeViewHost* host) { viewHosts_->setNext(host); }

namespace {

// The backing store's pixels as premultiplied ARGB, where they are 32-bit ARGB or xRGB (the
// same layout: what a window without alpha shows ignores the top byte), one device pixel a pixel;
// a null image otherwise.
QImage premultipliedView(QPaintDevice* device) {
  if (!device || device->devType() != QInternal::Image) return {};
  auto* image = static_cast<QImage*>(device);
  if (image->format() != QImage::Format_RGB32 && image->format() != QImage::Format_ARGB32_Premultiplied) return {};
  return QImage(image->bits(), image->width(), image->height(), image->bytesPerLine(), QImage::Format_ARGB32_Premultiplied);
}

}  // namespace

QImage ViewWindow::frame() const {
  if (framePixels_.isEmpty()) return {};
  if (fallbackFrame_) return fallbackFrame_->copy();
  return premultipliedView(store_->paintDevice()).copy();
}

ui_core::ColorScheme ViewWindow::colorScheme() const {
  return graph_->preferredColorScheme().value_or(graph_->environment().colorScheme);
}

QSize ViewWindow::devicePixels() const {
  const double scale = devicePixelRatio();
  return {int(std::ceil(width() * scale)), int(std::ceil(height() * scale))};
}

void ViewWindow::refresh() {
  const double scale = devicePixelRatio();
  const QSize pixels = devicePixels();
  if (pixels.isEmpty()) return;
  // Painted for a native window only (the backing store would make one before the window is
  // shown, ahead of the flags and parent it is shown with).
  const bool paints = handle() != nullptr;
  if (!paints || framePixels_ != pixels) {
    framePixels_ = {};
    damage_ = {};  // a new frame is painted whole
  }
  graph_->layout({double(width()), double(height())});
  scheduleAnimationFrames();
  editing_->sync();
  editing_->afterFrame();
  ++generation_;
  const auto list = graph_->displayList();
  editing_->place(list);
  auto damaged = damage_.update(list);
  for (const auto& field : editing_->takeChanged()) damaged.push_back(field);  // caret, selection, composition
  popups_->sync();
  announceAccessibilityChanges(*this);
  if (!paints) {
    damage_ = {};
    return;
  }
  if (damaged.empty()) return;
  if (framePixels_.isEmpty()) store_->resize(size());
  const QRegion painted = painter_->repaintRegion(QRect(QPoint(), pixels), list, damaged, scale, colorScheme());
  // Device pixels to the window's points.
  QRegion region;
  for (const QRect& r : painted) region += QRectF(r.x() / scale, r.y() / scale, r.width() / scale, r.height() / scale).toAlignedRect();
  store_->beginPaint(region);
  // The painter scales by itself: what it paints into keeps a pixel ratio of 1, or QPainter would
  // scale twice.
  QImage view = premultipliedView(store_->paintDevice());
  if (framePixels_.isEmpty()) {
    if (view.isNull())
      fallbackFrame_ = std::make_unique<QImage>(pixels, QImage::Format_ARGB32_Premultiplied);
    else
      fallbackFrame_.reset();
  }
  if (fallbackFrame_) {
    painter_->paintRegion(*fallbackFrame_, list, painted, scale, colorScheme());
    QPainter p(store_->paintDevice());
    p.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect& r : region)
      p.drawImage(r, *fallbackFrame_, QRectF(r.x() * scale, r.y() * scale, r.width() * scale, r.height() * scale));
  } else {
    painter_->paintRegion(view, list, painted, scale, colorScheme());
  }
  store_->endPaint();
  framePixels_ = pixels;
  unflushed_ += region;
  if (isExposed()) requestUpdate();
}

void ViewWindow::showFrame() {
  if (!isExposed()) return;
  // A window moved to a screen of another pixel ratio is painted again, whole.
  if (framePixels_ != devicePixels()) refresh();
  if (framePixels_.isEmpty()) return;
  unflushed_ = {};
  store_->flush(QRect(QPoint(), size()));
}

void ViewWindow::animationFrame() {
  ++animationFrames_;
  graph_->tick();  // a removed view whose transition ended leaves the tree here
  refresh();
}

void ViewWindow::scheduleAnimationFrames() {
  if (!graph_->isAnimating() || !isExposed()) {
    animationTimer_.stop();
    return;
  }
  if (animationTimer_.isActive()) return;
  // One frame per refresh of the screen the window is on.
  const double rate = screen() && screen()->refreshRate() >= 20 ? screen()->refreshRate() : 60;
  animationTimer_.start(std::max(1, int(std::lround(1000 / rate))));
}

void ViewWindow::resizeEvent(QResizeEvent*) { refresh(); }

void ViewWindow::mouseMoveEvent(QMouseEvent* event) {
  const auto at = pointOf(event->position());
  if (pressed_) {
    if (!editing_->pointerDragged(at)) graph_->pointerDragged(at);
    if (const auto payload = graph_->beginDrag()) {
      // Past the drag distance of a drag source: Qt's drag loop runs until the drop.
      pressed_ = false;
      refresh();
      runDrag(*this, *payload);
      return;
    }
  } else {
    graph_->pointerMoved(at);
    popups_->pointerMoved(event->position());
    viewHosts_->pointerMoved(at);
  }
  // A press keeps the cursor it began with (a divider dragged past its limit still shows that it
  // is being dragged).
  if (!pressed_) updateCursor(event->position());
  refresh();
}

void ViewWindow::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton) return;
  popups_->pointerLeft();
  // A press beside an open popover closes it, and does nothing else.
  if (popups_->pressedOutside()) {
    refresh();
    return;
  }
  if (event->button() == Qt::RightButton && popups_->showContextMenu(event->position())) return;
  viewHosts_->pointerMoved(pointOf(event->position()));
  pressed_ = event->button() == Qt::LeftButton;
  graph_->pointerPressed(pointOf(event->position()),
                         event->button() == Qt::RightButton ? ui_core::PointerButton::secondary : ui_core::PointerButton::primary);
  if (pressed_) editing_->pointerPressed(pointOf(event->position()), event->modifiers() & Qt::ShiftModifier);
  refresh();
}

void ViewWindow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  pressed_ = false;
  editing_->pointerReleased();
  graph_->pointerReleased(pointOf(event->position()));
  refresh();
  viewHosts_->pointerMoved(pointOf(event->position()));
  updateCursor(event->position());
}

void ViewWindow::wheelEvent(QWheelEvent* event) {
  // Touchpads report pixels; wheels report eighths of a degree, 15° a notch of three 16-point lines.
  QPointF delta = event->pixelDelta();
  if (delta.isNull()) delta = QPointF(event->angleDelta()) / 120.0 * 48.0;
  if (graph_->scrolled(pointOf(event->position()), {-delta.x(), -delta.y()})) refresh();
}

void ViewWindow::keyPressEvent(QKeyEvent* event) {
  // The focused field's editing keys come first; Return in a single line goes on to submit.
  if (editing_->keyPress(*event)) {
    refresh();
    return;
  }
  const auto key = keyOf(*event);
  const std::string text = event->text().toStdString();
  if ((key || !text.empty()) && graph_->keyPressed({key.value_or(Key{}), modifiersOf(event->modifiers()), text})) {
    refresh();
    return;
  }
  QWindow::keyPressEvent(event);
}

bool ViewWindow::event(QEvent* event) {
  // A focused view that takes keys of its own gets the input method's committed text as typed text.
  if (!editing_->focusedEditor() && graph_->focusedTakesKeys()) {
    if (event->type() == QEvent::InputMethodQuery) {
      auto* query = static_cast<QInputMethodQueryEvent*>(event);
      if (query->queries() & Qt::ImEnabled) query->setValue(Qt::ImEnabled, true);
      query->accept();
      return true;
    }
    if (event->type() == QEvent::InputMethod) {
      const QString commit = static_cast<QInputMethodEvent*>(event)->commitString();
      if (!commit.isEmpty()) graph_->keyPressed({Key{}, KeyModifier::none, commit.toStdString()});
      event->accept();
      refresh();
      return true;
    }
  }
  if (editing_->event(event)) {
    if (event->type() == QEvent::InputMethod) refresh();
    return true;
  }
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* move = static_cast<QDragMoveEvent*>(event);
      const auto payload = move->mimeData() ? payloadOf(*move->mimeData()) : std::nullopt;
      if (payload && graph_->acceptsDrop(pointOf(move->position())))
        move->acceptProposedAction();
      else
        move->ignore();
      return true;
    }
    case QEvent::NativeGesture: {
      // A touchpad pinch: Qt reports each step's change; the views take the factor since it began.
      auto* gesture = static_cast<QNativeGestureEvent*>(event);
      bool taken = false;
      switch (gesture->gestureType()) {
        case Qt::BeginNativeGesture: pinchFactor_ = 1; break;
        case Qt::ZoomNativeGesture:
          pinchFactor_ *= 1 + gesture->value();
          taken = graph_->magnificationChanged(pointOf(gesture->position()), pinchFactor_);
          break;
        case Qt::EndNativeGesture: taken = graph_->magnificationEnded(pinchFactor_); break;
        default: break;
      }
      if (taken) refresh();
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      const auto payload = drop->mimeData() ? payloadOf(*drop->mimeData()) : std::nullopt;
      if (payload && graph_->drop(pointOf(drop->position()), *payload))
        drop->acceptProposedAction();
      else
        drop->ignore();
      refresh();
      return true;
    }
    default: break;
  }
  // Hidden, the frame loop rests; shown again, animations that ran on meanwhile pick up where the
  // clock is.
  if (event->type() == QEvent::Expose) scheduleAnimationFrames();
  switch (event->type()) {
    case QEvent::Expose:
    case QEvent::Paint:
      showFrame();
      break;
    case QEvent::UpdateRequest:
      if (isExposed() && !unflushed_.isEmpty()) {
        store_->flush(unflushed_);
        unflushed_ = {};
      }
      break;
    default: break;
  }
  if (event->type() == QEvent::Leave) {
    viewHosts_->pointerMoved(std::nullopt);
    graph_->pointerExited();
    popups_->pointerLeft();
    refresh();
  }
  return QWindow::event(event);
}

QAccessibleInterface* ViewWindow::accessibleRoot() const {
  return QAccessible::queryAccessibleInterface(const_cast<ViewWindow*>(this));
}

void ViewWindow::updateCursor(QPointF location) { setCursor(shapeOf(graph_->cursor(pointOf(location)))); }

}  // namespace kivo::ui_qt
