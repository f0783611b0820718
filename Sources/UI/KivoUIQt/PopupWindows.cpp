#include "KivoUIQt/PopupWindows.hpp"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMouseEvent>
#include <QPainterPath>
#include <QPointer>
#include <QPolygon>
#include <QRegion>
#include <QScreen>

#include <cmath>
#include <functional>

#include "KivoUICore/Views.hpp"
#include "KivoUIQt/QtTextMeasurer.hpp"
#include "KivoUIQt/ViewWindow.hpp"
#include "KivoUIQt/WidgetPalette.hpp"

namespace kivo::ui_qt {
namespace {

using namespace ui_core;

Color surfaceFill(ColorScheme scheme) { return scheme == ColorScheme::dark ? Color{0.22, 0.22, 0.24, 1} : Color{1, 1, 1, 1}; }
Color surfaceEdge(ColorScheme scheme) { return scheme == ColorScheme::dark ? Color{1, 1, 1, 0.12} : Color{0, 0, 0, 0.12}; }

// A view of `size` at `origin` in a top-leading stack.
AnyView placed(AnyView view, const Rect& rect) {
  return view.frame(rect.width, rect.height).padding(EdgeInsets{rect.y, rect.x, 0, 0});
}

// The arrow's triangle, reaching a point into the body so the two join without a seam.
Rect arrowRect(const PopoverPlacement& p) {
  const double w = popoverArrowWidth, l = popoverArrowLength + 1;
  switch (p.arrowEdge) {
    case Edge::top: return {p.arrowTip.x - w / 2, p.arrowTip.y, w, l};
    case Edge::bottom: return {p.arrowTip.x - w / 2, p.arrowTip.y - l, w, l};
    case Edge::leading: return {p.arrowTip.x, p.arrowTip.y - w / 2, l, w};
    case Edge::trailing: return {p.arrowTip.x - l, p.arrowTip.y - w / 2, l, w};
  }
  return {};
}

Rect local(const Rect& r, const Rect& frame) { return r.offsetBy(-frame.x, -frame.y); }
QRectF qrectOf(const Rect& r) { return {r.x, r.y, r.width, r.height}; }

QKeySequence sequenceOf(const KeyboardShortcut& shortcut) {
  int keys = 0;
  const auto has = [&](KeyModifier m) { return (unsigned(shortcut.modifiers) & unsigned(m)) != 0; };
  if (has(KeyModifier::command)) keys |= Qt::CTRL;
  if (has(KeyModifier::option)) keys |= Qt::ALT;
  if (has(KeyModifier::control)) keys |= Qt::META;
  if (has(KeyModifier::shift)) keys |= Qt::SHIFT;
  switch (shortcut.key.named) {
    case Key::Named::returnKey: return QKeySequence(keys | Qt::Key_Return);
    case Key::Named::escape: return QKeySequence(keys | Qt::Key_Escape);
    case Key::Named::tab: return QKeySequence(keys | Qt::Key_Tab);
    case Key::Named::space: return QKeySequence(keys | Qt::Key_Space);
    case Key::Named::deleteBackward: return QKeySequence(keys | Qt::Key_Backspace);
    case Key::Named::deleteForward: return QKeySequence(keys | Qt::Key_Delete);
    default: break;
  }
  if (!shortcut.key.character) return {};
  const QString text = QString::fromUcs4(&shortcut.key.character, 1).toUpper();
  return QKeySequence(keys | text[0].unicode());
}

void fillMenu(QMenu& menu, const std::vector<MenuItem>& items, const QPalette& palette) {
  menu.setPalette(palette);
  for (const MenuItem& item : items) {
    if (item.isDivider) {
      menu.addSeparator();
    } else if (!item.children.empty()) {
      QMenu* sub = menu.addMenu(QString::fromStdString(item.title));
      sub->setEnabled(item.isEnabled);
      fillMenu(*sub, item.children, palette);
    } else {
      QAction* action = menu.addAction(QString::fromStdString(item.title));
      action->setEnabled(item.isEnabled);
      if (item.symbol == "checkmark") {
        // The views mark an entry that is on with the check-mark symbol: the menu's check mark,
        // read as checked.
        action->setCheckable(true);
        action->setChecked(true);
      }
      if (item.shortcut) {
        // Shown beside the title; the window's views handle the shortcut itself.
        action->setShortcut(sequenceOf(*item.shortcut));
        action->setShortcutContext(Qt::WidgetShortcut);
      }
      if (item.action) QObject::connect(action, &QAction::triggered, action, [run = item.action] { run(); });
    }
  }
}

bool haveWidgets() {
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) return true;
  static const bool warned = [] {
    qWarning("menus need a QApplication: this application has none, so they do not open");
    return true;
  }();
  (void)warned;
  return false;
}

// Closes a popup window through its surface's dismissal on Escape or a press outside it (Qt sends
// a popup the presses anywhere while it is open).
class DismissFilter final : public QObject {
 public:
  DismissFilter(QObject* parent, std::function<void()> dismiss, bool outsidePresses)
      : QObject(parent), dismiss_(std::move(dismiss)), outsidePresses_(outsidePresses) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* window = qobject_cast<QWindow*>(watched);
    if (!window) return false;
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      dismiss_();
      return true;
    }
    if (outsidePresses_ && event->type() == QEvent::MouseButtonPress) {
      const QPointF at = static_cast<QMouseEvent*>(event)->position();
      if (!QRectF(QPointF(0, 0), QSizeF(window->size())).contains(at) || (!window->mask().isEmpty() && !window->mask().contains(at.toPoint()))) {
        dismiss_();
        return true;
      }
    }
    return false;
  }

 private:
  std::function<void()> dismiss_;
  bool outsidePresses_;
};

// What a screen reader calls a popup window: its heading; else a popover takes the label of the
// view it opens from (its first text is often only its first row), and a sheet its first text,
// which is where a sheet puts its title.
QString surfaceTitle(const AccessibilityElement& tree, const std::string& presenter, bool sheet) {
  const AccessibilityElement* first = nullptr;
  const std::function<const AccessibilityElement*(const AccessibilityElement&)> heading = [&](const AccessibilityElement& e) -> const AccessibilityElement* {
    if (!e.label.empty() && e.role == AccessibilityRole::header) return &e;
    if (!first && !e.label.empty() && e.role == AccessibilityRole::staticText) first = &e;
    for (const auto& child : e.children)
      if (const auto* found = heading(child)) return found;
    return nullptr;
  };
  if (const AccessibilityElement* found = heading(tree)) return QString::fromStdString(found->label);
  if (first && (sheet || presenter.empty())) return QString::fromStdString(first->label);
  return QString::fromStdString(presenter);
}

}  // namespace

AnyView popoverSurface(AnyView content, const PopoverPlacement& placement, ColorScheme scheme) {
  const Rect frame = placement.frame;
  // No shadow: the window is shaped to the body and its arrow, and a shadow would be cut off.
  return ZStack({placed(Shape(ShapeOutline::roundedRectangle(popoverCornerRadius), surfaceFill(scheme), surfaceEdge(scheme), {}, true),
                        local(placement.body, frame)),
                 placed(Shape(ShapeOutline::triangle(placement.arrowEdge), surfaceFill(scheme)), local(arrowRect(placement), frame)),
                 placed(std::move(content), local(placement.content, frame))},
                Alignment::topLeading())
      .frame(frame.width, frame.height, Alignment::topLeading())
      .accessibilityElement(AccessibilityChildBehavior::contain)
      .accessibilityRole(AccessibilityRole::popover);
}

Size fittingSize(const AnyView& view, const EnvironmentValues& environment, Size limit) {
  ViewGraph graph(view, environment);
  graph.setTextMeasurer(std::make_shared<QtTextMeasurer>());
  graph.layout(limit);
  return graph.root().frame().size();
}

PopoverPlacement placePopoverContent(const AnyView& content, const Rect& anchor, Edge arrowEdge, const Rect& bounds,
                                     const EnvironmentValues& environment) {
  const double margin = 2 * popoverPadding + popoverArrowLength;
  const Size limit{std::max(40.0, std::min(480.0, bounds.width - margin)), std::max(40.0, std::min(640.0, bounds.height - margin))};
  const Size fitting = fittingSize(content, environment, limit);
  PopoverPlacement p = placePopover(anchor, {std::ceil(fitting.width), std::ceil(fitting.height)}, arrowEdge, bounds);
  // On whole points, as windows are placed: the window shows the body where the offscreen picture does.
  const double dx = std::round(p.frame.x) - p.frame.x, dy = std::round(p.frame.y) - p.frame.y;
  p.frame = p.frame.offsetBy(dx, dy);
  p.body = p.body.offsetBy(dx, dy);
  p.content = p.content.offsetBy(dx, dy);
  p.arrowTip = {p.arrowTip.x + dx, p.arrowTip.y + dy};
  return p;
}

QMenu* makeMenu(const std::vector<MenuItem>& items, ColorScheme scheme) {
  if (!haveWidgets()) return nullptr;
  auto* menu = new QMenu;
  fillMenu(*menu, items, widgetPalette(scheme));
  return menu;
}

struct PopupHost::Open {
  PresentedSurface::Kind kind = PresentedSurface::Kind::popover;
  AnyView content;
  Rect anchor;
  std::unique_ptr<ViewWindow> window;
  QPointer<QMenu> menu;
  std::function<void()> dismiss;
  bool dismissed = false;
  // The owner window's size before a sheet grew it, and the size it grew to.
  std::optional<QSize> grewFrom;
  QSize grewTo;
};

PopupHost::PopupHost(ViewWindow& owner) : owner_(owner) {
  tooltipTimer_.setSingleShot(true);
  tooltipTimer_.setTimerType(Qt::PreciseTimer);
  tooltipTimer_.setInterval(int(tooltipDelaySeconds * 1000));
  QObject::connect(&tooltipTimer_, &QTimer::timeout, [this] { showTooltip(); });
}

PopupHost::~PopupHost() {
  for (auto& [key, open] : open_) close(*open);
  if (contextMenu_) contextMenu_->deleteLater();
}

void PopupHost::sync() {
  // Showing a window-modal sheet blocks the owner, and Qt tells the owner so with events (a Leave
  // when the pointer is over it) whose handling refreshes the owner and comes back here before the
  // sheet is recorded as open: that inner pass would open the sheet again, and each further sheet
  // the same, until the stack runs out. An inner pass runs after the current one instead.
  if (syncing_) {
    syncAgain_ = true;
    return;
  }
  syncing_ = true;
  do {
    syncAgain_ = false;
    syncOnce();
  } while (syncAgain_);
  syncing_ = false;
}

void PopupHost::syncOnce() {
  auto surfaces = owner_.graph().presentedSurfaces();
  std::map<std::pair<NodeID, int>, std::shared_ptr<Open>> kept;
  for (auto& surface : surfaces) {
    const std::pair<NodeID, int> key{surface.node, int(surface.kind)};
    if (kept.count(key)) continue;
    auto it = open_.find(key);
    std::shared_ptr<Open> entry;
    if (it != open_.end()) {
      entry = std::move(it->second);
      open_.erase(it);
    } else {
      entry = std::make_shared<Open>();
    }
    entry->dismiss = surface.dismiss;
    if (entry->dismissed) {
      // Dismissed, but the views present it still: their binding refused the write.
      entry->dismissed = false;
      close(*entry);
    }
    if (!entry->window && !entry->menu) {
      open(surface, entry);
    } else if (entry->window && (!(entry->content == surface.content) || !(entry->anchor == surface.anchor))) {
      place(surface, *entry);
    }
    kept[key] = std::move(entry);
  }
  for (auto& [key, open] : open_) close(*open);
  open_ = std::move(kept);
}

void PopupHost::open(const PresentedSurface& surface, const std::shared_ptr<Open>& entry) {
  Open& open = *entry;
  open.kind = surface.kind;
  open.content = surface.content;
  open.anchor = surface.anchor;
  // The window may still take an event after the surface has gone: then nothing is dismissed.
  auto dismiss = [weak = std::weak_ptr<Open>(entry)] {
    const auto self = weak.lock();
    if (!self || self->dismissed) return;
    self->dismissed = true;
    if (self->window) self->window->hide();
    if (self->dismiss) self->dismiss();
  };
  if (surface.kind == PresentedSurface::Kind::menu) {
    QMenu* menu = makeMenu(surface.items, owner_.colorScheme());
    if (!menu) {
      dismiss();
      return;
    }
    open.menu = menu;
    menu->setTitle(QString::fromStdString(presenterLabel(surface.node)));  // the name a screen reader gives it
    QObject::connect(menu, &QMenu::aboutToHide, menu, [dismiss] { dismiss(); });
    // Below the anchor, as menus open from their button.
    menu->popup(owner_.mapToGlobal(QPointF(surface.anchor.x, surface.anchor.maxY()).toPoint()));
    return;
  }
  place(surface, open);
  open.window->setTransientParent(&owner_);
  open.window->installEventFilter(new DismissFilter(open.window.get(), dismiss, surface.kind == PresentedSurface::Kind::popover));
  open.window->show();
  open.window->requestActivate();
}

// Lays the surface's content out and puts its window where it goes, making the window the first
// time; later the open window takes the new content in place.
void PopupHost::place(const PresentedSurface& surface, Open& open) {
  open.content = surface.content;
  open.anchor = surface.anchor;
  EnvironmentValues environment = owner_.graph().environment();
  environment.colorScheme = owner_.colorScheme();
  const QRect available = owner_.screen() ? owner_.screen()->availableGeometry() : owner_.geometry();
  const QPoint origin = owner_.mapToGlobal(QPoint(0, 0));
  const Rect bounds{double(available.x() - origin.x()), double(available.y() - origin.y()), double(available.width()),
                    double(available.height())};
  AnyView root;
  QRect geometry;
  QRegion shape;
  if (surface.kind == PresentedSurface::Kind::popover) {
    const auto placement = placePopoverContent(surface.content, surface.anchor, surface.arrowEdge, bounds, environment);
    root = popoverSurface(surface.content, placement, environment.colorScheme);
    geometry = QRectF(placement.frame.x + origin.x(), placement.frame.y + origin.y(), placement.frame.width, placement.frame.height)
                   .toAlignedRect();
    // Shaped to the body and its arrow, so no corner shows the desktop's background as black.
    QPainterPath rounded;
    rounded.addRoundedRect(qrectOf(local(placement.body, placement.frame)), popoverCornerRadius, popoverCornerRadius);
    shape = QRegion(rounded.toFillPolygon().toPolygon());
    const Rect arrow = local(arrowRect(placement), placement.frame);
    const Point tip{placement.arrowTip.x - placement.frame.x, placement.arrowTip.y - placement.frame.y};
    auto at = [](double x, double y) { return QPoint(int(std::lround(x)), int(std::lround(y))); };
    QPolygon triangle;
    switch (placement.arrowEdge) {
      case Edge::top: triangle << at(tip.x, tip.y) << at(arrow.maxX(), arrow.maxY()) << at(arrow.minX(), arrow.maxY()); break;
      case Edge::bottom: triangle << at(tip.x, tip.y) << at(arrow.maxX(), arrow.minY()) << at(arrow.minX(), arrow.minY()); break;
      case Edge::leading: triangle << at(tip.x, tip.y) << at(arrow.maxX(), arrow.maxY()) << at(arrow.maxX(), arrow.minY()); break;
      case Edge::trailing: triangle << at(tip.x, tip.y) << at(arrow.minX(), arrow.maxY()) << at(arrow.minX(), arrow.minY()); break;
    }
    shape += QRegion(triangle);
  } else {
    // A sheet: a window-modal child of the window, across its top and as wide as its content. A
    // sheet taller or wider than the window grows the window first, as far as the screen's
    // available area lets it; what is still too large is cut to the window.
    root = surface.content.padding(20).background(Rectangle(surfaceFill(environment.colorScheme)));
    const QRect frame = owner_.geometry();  // the window's area on the screen, without its decoration
    const Size limit{std::max(100.0, double(std::max(frame.width(), available.width())) - 40),
                     std::max(60.0, double(std::max(frame.height(), available.height())))};
    const Size size = fittingSize(root, environment, limit);
    const int wanted = int(std::ceil(size.width)), tall = int(std::ceil(size.height));
    const int roomRight = std::max(frame.width(), available.right() + 1 - frame.x());
    const int roomDown = std::max(frame.height(), available.bottom() + 1 - frame.y());
    const QSize grown(std::max(frame.width(), std::min(wanted, roomRight)), std::max(frame.height(), std::min(tall, roomDown)));
    if (grown != frame.size()) {
      if (!open.grewFrom) open.grewFrom = frame.size();
      open.grewTo = grown;
      owner_.resize(grown);
    }
    const int width = std::min(wanted, grown.width()), height = std::min(tall, grown.height());
    geometry = QRect(origin.x() + (grown.width() - width) / 2, origin.y(), width, height);
  }
  if (!open.window) {
    open.window = std::make_unique<ViewWindow>(root, environment);
    if (surface.kind == PresentedSurface::Kind::popover) {
      open.window->setFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    } else {
      open.window->setFlags(Qt::Dialog | Qt::FramelessWindowHint);
      open.window->setModality(Qt::WindowModal);
    }
  } else {
    open.window->graph().setRoot(root);
  }
  open.window->setGeometry(geometry);
  if (!shape.isEmpty()) open.window->setMask(shape);
  open.window->refresh();
  open.window->setTitle(surfaceTitle(open.window->graph().accessibilityTree(), presenterLabel(surface.node),
                                     surface.kind == PresentedSurface::Kind::sheet));
}

std::string PopupHost::presenterLabel(NodeID node) const {
  const std::function<const AccessibilityElement*(const AccessibilityElement&)> find = [&](const AccessibilityElement& e) -> const AccessibilityElement* {
    if (e.node == node) return &e;
    for (const auto& child : e.children)
      if (const auto* found = find(child)) return found;
    return nullptr;
  };
  const auto tree = owner_.graph().accessibilityTree();
  const auto* found = find(tree);
  return found ? found->label : std::string();
}

void PopupHost::close(Open& open) {
  // The window a sheet grew goes back to its size, unless it was resized meanwhile.
  if (open.grewFrom && owner_.size() == open.grewTo) owner_.resize(*open.grewFrom);
  open.grewFrom.reset();
  if (open.menu) {
    QMenu* menu = open.menu.data();
    open.menu = nullptr;
    QObject::disconnect(menu, &QMenu::aboutToHide, nullptr, nullptr);
    menu->hide();
    menu->deleteLater();  // a chosen item's action may still be running inside it
  }
  if (open.window) {
    open.window->hide();
    // Deleted once back in the loop: the closing press or key may be inside its event handler.
    open.window.release()->deleteLater();
  }
}

bool PopupHost::pressedOutside() {
  bool took = false;
  for (auto& [key, open] : open_)
    if (open->kind == PresentedSurface::Kind::popover && open->window && !open->dismissed) {
      open->dismissed = true;
      open->window->hide();
      if (open->dismiss) open->dismiss();
      took = true;
    }
  return took;
}

void PopupHost::pointerMoved(QPointF location) {
  const auto text = owner_.graph().tooltip({location.x(), location.y()});
  if (tooltip_ && (!text || *text != tooltipText_)) hideTooltip();
  tooltipAt_ = location;
  if (text && !tooltip_)
    tooltipTimer_.start();
  else if (!text)
    tooltipTimer_.stop();
}

void PopupHost::pointerLeft() {
  tooltipTimer_.stop();
  hideTooltip();
}

void PopupHost::showTooltip() {
  const auto text = owner_.graph().tooltip({tooltipAt_.x(), tooltipAt_.y()});
  if (!text) return;
  EnvironmentValues environment = owner_.graph().environment();
  environment.colorScheme = owner_.colorScheme();
  const ColorScheme scheme = environment.colorScheme;
  const AnyView tip = Text(*text)
                          .font(Font::system(TextStyle::caption))
                          .foregroundColor(scheme == ColorScheme::dark ? Color{0.93, 0.93, 0.95, 1} : Color{0.1, 0.1, 0.12, 1})
                          .padding(EdgeInsets::symmetric(7, 4))
                          .background(Shape(ShapeOutline::rectangle(), surfaceFill(scheme), surfaceEdge(scheme), {}, true));
  const Size size = fittingSize(tip, environment, {360, 200});
  tooltipText_ = *text;
  tooltip_ = std::make_unique<ViewWindow>(tip, environment);
  tooltip_->setFlags(Qt::ToolTip | Qt::FramelessWindowHint);
  tooltip_->setTransientParent(&owner_);
  // Below the pointer, moved left to stay on the screen, and above it where there is no room below.
  const QPoint pointer = owner_.mapToGlobal(tooltipAt_.toPoint());
  const QRect available = owner_.screen() ? owner_.screen()->availableGeometry() : QRect(pointer - QPoint(4000, 4000), QSize(8000, 8000));
  const int width = int(std::ceil(size.width)), height = int(std::ceil(size.height));
  QPoint at = pointer + QPoint(0, 20);
  if (at.y() + height > available.bottom() + 1) at.setY(pointer.y() - 4 - height);
  at.setX(std::clamp(at.x(), available.left(), std::max(available.left(), available.right() + 1 - width)));
  at.setY(std::clamp(at.y(), available.top(), std::max(available.top(), available.bottom() + 1 - height)));
  tooltip_->setGeometry(at.x(), at.y(), width, height);
  tooltip_->show();
}

void PopupHost::hideTooltip() {
  if (!tooltip_) return;
  tooltip_->hide();
  tooltip_.release()->deleteLater();
  tooltipText_.clear();
}

bool PopupHost::showContextMenu(QPointF location) {
  const auto items = owner_.graph().contextMenu({location.x(), location.y()});
  if (!items) return false;
  hideTooltip();
  if (contextMenu_) contextMenu_->deleteLater();
  contextMenu_ = makeMenu(*items, owner_.colorScheme());
  if (!contextMenu_) return true;
  contextMenu_->popup(owner_.mapToGlobal(location.toPoint()));
  return true;
}

std::vector<QWindow*> PopupHost::windows() const {
  std::vector<QWindow*> out;
  for (const auto& [key, open] : open_)
    if (open->window && open->window->isVisible()) out.push_back(open->window.get());
  if (tooltip_ && tooltip_->isVisible()) out.push_back(tooltip_.get());
  return out;
}

QMenu* PopupHost::menu() const {
  for (const auto& [key, open] : open_)
    if (open->menu && open->menu->isVisible()) return open->menu.data();
  if (contextMenu_ && contextMenu_->isVisible()) return contextMenu_;
  return nullptr;
}

}  // namespace kivo::ui_qt
