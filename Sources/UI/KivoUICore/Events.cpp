// Hit testing and the events the back end feeds: pointer, keys, scrolling, focus, fields and the
// popup surfaces views present.

#include <algorithm>
#include <cmath>
#include <utility>

#include "KivoUICore/GraphInternal.hpp"

namespace kivo::ui_core {

// Containers and buttons are not in the list: they take a hit through a child, or through a
// content shape of their own. A gap between the children of a stack therefore lets the pointer
// through to what lies under it.
bool drawsContent(const Node& node) {
  switch (node.kind) {
    case NodeKind::text:
    case NodeKind::symbol:
    case NodeKind::image:
    case NodeKind::shape:
    case NodeKind::color:
    case NodeKind::material:
    case NodeKind::textField:
    case NodeKind::hosted: return true;
    default: return false;
  }
}

// A plain fill colour wins over the stroke's. A fill that is some other paint falls through to the
// stroke, and a shape with neither as a plain colour gives none.
std::optional<Color> primaryColor(const Node& node) {
  if (const auto* text = node.payloadAs<TextSpec>()) return text->color;
  if (const auto* symbol = node.payloadAs<SymbolSpec>()) return symbol->color;
  if (const auto* shape = node.payloadAs<ShapeSpec>()) {
    if (shape->fill)
      if (const auto* color = std::get_if<Color>(&*shape->fill)) return *color;
    if (shape->stroke)
      if (const auto* color = std::get_if<Color>(&shape->stroke->paint)) return *color;
  }
  return std::nullopt;
}

namespace {

// Kinds without an outline of their own count as their whole rectangle, so a click between the
// letters of a text still hits it.
ShapeOutline outlineOf(const Node& node) {
  if (const auto* shape = node.payloadAs<ShapeSpec>()) return shape->outline;
  if (const auto* material = node.payloadAs<MaterialSpec>()) return material->outline;
  return ShapeOutline::rectangle();
}

// The children in the order they are drawn (a background under its content, a mask not at all).
std::vector<const Node*> drawOrder(const Node& node) {
  std::vector<const Node*> order;
  if (node.kind == NodeKind::background && node.children.size() == 2) {
    // Child 0 is the content and child 1 the background. Drawn last, the content is also the first
    // that hit tries, since it walks this order backwards.
    order = {node.children[1].get(), node.children[0].get()};
  } else if (node.kind == NodeKind::mask && !node.children.empty()) {
    // Leaving the mask's own children out also keeps them from taking hits.
    order = {node.children[0].get()};
  } else {
    for (const auto& child : node.children) order.push_back(child.get());
  }
  return order;
}

// Whether a view's own drawing covers a point: a shape drawn as an outline only (a border laid
// over a field) covers its stroke, not what the stroke surrounds, so a click there reaches the
// views under it.
bool drawnAt(const Node& node, const Rect& frame, Point local) {
  const ShapeOutline outline = outlineOf(node);
  const auto* shape = node.kind == NodeKind::shape ? node.payloadAs<ShapeSpec>() : nullptr;
  // Filled shapes, shapes without a stroke and those with a custom path are tested by their
  // outline alone; what follows is for pure strokes.
  if (!shape || shape->fill || !shape->stroke || shape->path) return outline.contains(frame, local);
  // The band is at least 1 wide, so a hairline can still be hit. A centred stroke of 4 on a frame
  // from 0 to 100 reaches from -2 to 2 at the left edge: x = 1 hits, x = 50 passes through.
  const double width = std::max(1.0, shape->stroke->style.lineWidth);
  const Rect outer = shape->stroke->inside ? frame : frame.insetBy(-width / 2, -width / 2);
  const Rect inner = shape->stroke->inside ? frame.insetBy(width, width) : frame.insetBy(width / 2, width / 2);
  if (!outline.contains(outer, local)) return false;
  // A stroke thick enough to meet itself leaves no hole: an inside stroke of 6 on a width of 10
  // gives an inner width of -2, and the whole outer outline counts.
  return inner.width <= 0 || inner.height <= 0 || !outline.contains(inner, local);
}

// Appends to path while the recursion unwinds, so the innermost view comes first and the root
// last. Callers rely on this order to find the nearest handler. A branch that is not hit adds
// nothing.
bool hit(const Node& node, Point location, const Transform& outer, const Animator& animator, double now,
         std::vector<const Node*>& path, const WayDown* up = nullptr) {
  if (node.removing) return false;
  if (node.handlers && !node.handlers->allowsHitTesting) return false;
  const WayDown here = WayDown::to(node, up);
  const Presentation p = present(node, here.frame(), animator, now);
  // Read from the right: a point of the node goes through its own effects, then its transition,
  // then the ancestors' transforms. The inverse takes the pointer back the other way, into the
  // space of p.frame.
  const Transform transform = outer.concatenating(p.transition).concatenating(effectsTransform(node, p.frame, animator, now));
  const auto inverse = transform.inverted();
  // A view scaled to zero has no inverse and covers no point.
  if (!inverse) return false;
  const Point local = inverse->apply(location);
  // The clip, content shape and scroll tests come before the children, so a point outside them
  // rules out the whole subtree, even a child that extends past the edge.
  for (const Effect& effect : node.effects)
    if (effect.kind == Effect::Kind::clip && !effect.shape.contains(p.frame, local)) return false;
  if (node.handlers && node.handlers->contentShape) {
    if (!node.handlers->contentShape->contains(p.frame, local)) return false;
  }
  if (node.kind == NodeKind::scroll && !p.frame.contains(local)) return false;
  const auto children = drawOrder(node);
  // Children drawn later lie on top, so they are tried first, and the first to take the hit hides
  // its siblings from the pointer.
  for (auto it = children.rbegin(); it != children.rend(); ++it)
    if (hit(**it, location, transform, animator, now, path, &here)) {
      path.push_back(&node);
      return true;
    }
  // A scroll view takes the hits on its empty space too (a wheel there scrolls it).
  const bool self = (node.handlers && node.handlers->contentShape) || node.kind == NodeKind::scroll ||
                    (drawsContent(node) && drawnAt(node, p.frame, local));
  if (self) path.push_back(&node);
  return self;
}

// Shifts by the window origin alone: with an origin of (20, 30), the location (25, 50) becomes (5,
// 20).
Point localPoint(const Node& node, Point location) {
  const Point origin = node.windowOrigin();
  return {location.x - origin.x, location.y - origin.y};
}

bool isEnabled(const Node& node) { return node.env().isEnabled; }

// Where Tab stops, in the order a screen reader meets them: every enabled element of the
// accessibility tree that can be pressed or takes keys or text of its own. What assistive
// technologies do not see (hidden views, the children of a combined element) Tab skips too.
void collectTabStops(const ViewGraph& graph, const AccessibilityElement& element, std::vector<NodeID>& out) {
  // The element passed in is not itself added, so the tree's root is no stop. A child goes in
  // before its descendants, and those of a disabled child are still looked at.
  for (const auto& child : element.children) {
    const Node* node = graph.node(child.node);
    const bool takesKeys = node && node->handlers && node->handlers->focusable;
    if (child.isEnabled && (child.canPress || takesKeys)) out.push_back(child.node);
    collectTabStops(graph, child, out);
  }
}

// Scrolls the scroll views around `target` so that it is in sight, innermost first.
void scrollIntoView(ViewGraph::Impl& impl, Node& target) {
  Rect shown = target.frame();
  for (Node* n = target.parent; n; n = n->parent) {
    if (n->kind != NodeKind::scroll || !n->placed) continue;
    const auto& axes = n->payloadAs<ScrollSpec>()->axes;
    const Rect port = n->frame();
    // The leading edge wins when the target is larger than the view.
    auto delta = [](double start, double end, double portStart, double portEnd) {
      // With a port from 0 to 100, a target at 120 to 150 gives 150 - 100 = 50, just enough to
      // show its end. One at 120 to 300 is too large, so its start is aligned: 120 - 0 = 120.
      if (start < portStart || end - start > portEnd - portStart) return start - portStart;
      return end > portEnd ? end - portEnd : 0.0;
    };
    const Point before = n->scrollOffset;
    if (axes.horizontal) n->scrollOffset.x = std::max(0.0, before.x + delta(shown.x, shown.maxX(), port.x, port.maxX()));
    if (axes.vertical) n->scrollOffset.y = std::max(0.0, before.y + delta(shown.y, shown.maxY(), port.y, port.maxY()));
    if (n->scrollOffset == before) continue;
    shown = shown.offsetBy(before.x - n->scrollOffset.x, before.y - n->scrollOffset.y);
    for (Node* up = n; up; up = up->parent) up->placed = false;
    impl.reportScrollOffset(*n);
  }
}

}  // namespace

// A focusable view is left out because it handles keys itself. Both the press that drops keyboard
// focus and the Space or Return that activates a control use this test.
bool pressedByKeys(const Node& node) {
  return node.handlers && (node.handlers->action || node.handlers->onTap) && !node.handlers->focusable;
}

bool ViewGraph::moveFocus(bool backwards) {
  if (!root_) return false;
  std::vector<NodeID> order;
  collectTabStops(*this, accessibilityTree(), order);
  if (order.empty()) return false;
  auto at = std::find(order.begin(), order.end(), focused_);
  std::size_t index = 0;
  if (at != order.end()) {
    const auto current = std::size_t(at - order.begin());
    // Wraps at both ends. Adding the size before subtracting keeps the unsigned value from going
    // below zero: with four stops, backwards from 0 gives (0 + 4 - 1) % 4 = 3.
    index = backwards ? (current + order.size() - 1) % order.size() : (current + 1) % order.size();
  } else if (backwards) {
    index = order.size() - 1;
  }
  focus(order[index]);
  // Looked up again by id, because focus sets bindings and these run code that may change the
  // tree.
  if (Node* target = node(order[index])) scrollIntoView(*impl_, *target);
  return true;
}

// Uses the animator at the current time, so a moving view is hit where it is drawn at that moment.
// The result is empty without a root or when nothing is under the point.
std::vector<const Node*> ViewGraph::hitTest(Point location) const {
  std::vector<const Node*> path;
  if (root_) hit(*root_, location, Transform{}, impl_->animator, impl_->now(), path);
  return path;
}

bool ViewGraph::pointerMoved(Point location) {
  const auto path = hitTest(location);
  std::vector<NodeID> now;
  for (const Node* node : path)
    if (node->handlers && (node->handlers->onHover || node->handlers->onContinuousHover)) now.push_back(node->id);
  const auto previous = impl_->hovered;
  // Stored before the callbacks run, as ids rather than pointers, since a callback may change the
  // tree. Going from {A, B} to {B, C}, A is told it was left, then C that it was entered; B gets
  // just the continuous report.
  impl_->hovered = now;
  for (NodeID id : previous)
    if (std::find(now.begin(), now.end(), id) == now.end())
      if (Node* left = node(id); left && left->handlers) {
        if (left->handlers->onHover) left->handlers->onHover(false);
        if (left->handlers->onContinuousHover) left->handlers->onContinuousHover({false, localPoint(*left, location)});
      }
  for (NodeID id : now) {
    Node* over = node(id);
    if (!over || !over->handlers) continue;
    const bool entered = std::find(previous.begin(), previous.end(), id) == previous.end();
    if (entered && over->handlers->onHover) over->handlers->onHover(true);
    if (over->handlers && over->handlers->onContinuousHover) over->handlers->onContinuousHover({true, localPoint(*over, location)});
  }
  // Also true for the move that leaves the last hovered view, as its handlers have run.
  return !now.empty() || !previous.empty();
}

void ViewGraph::pointerExited() {
  const auto previous = std::move(impl_->hovered);
  // A moved-from vector has no guaranteed content, so it is cleared explicitly before the
  // callbacks can look at it.
  impl_->hovered.clear();
  for (NodeID id : previous)
    if (Node* left = node(id); left && left->handlers) {
      if (left->handlers->onHover) left->handlers->onHover(false);
      if (left->handlers->onContinuousHover) left->handlers->onContinuousHover({false, {}});
    }
}

namespace {
void setPressed(ViewGraph::Impl& impl, Node& node, bool pressed) {
  auto& memory = impl.memory(node);
  // Drags call this on every move; without the early return a styled button would be evaluated
  // again each time.
  if (memory.pressed == pressed) return;
  memory.pressed = pressed;
  if (node.kind == NodeKind::button && node.handlers && node.handlers->buttonStyle) impl.markNeedsEvaluation(node);
}
}  // namespace

bool ViewGraph::pointerPressed(Point location, PointerButton button) {
  if (button != PointerButton::primary) return false;
  // The keyboard's focus on a button (and its ring) goes with the next press.
  if (const Node* focused = node(focused_); focused && pressedByKeys(*focused)) focus(0);
  impl_->simultaneousDragNode = 0;
  impl_->simultaneousDragging = false;
  impl_->pressLocation = location;
  const std::vector<const Node*> hits = hitTest(location);
  // Chosen before the loop below, which returns at the first view that takes the press. The
  // innermost simultaneous drag wins.
  for (const Node* candidate : hits) {
    if (candidate->handlers && candidate->handlers->drag && candidate->handlers->drag->simultaneous) {
      impl_->simultaneousDragNode = candidate->id;
      break;
    }
  }
  for (const Node* candidate : hits) {
    // The hit path holds const nodes, so the id serves to get one that can be changed.
    Node* target = node(candidate->id);
    if (!target->handlers) continue;
    const auto& h = *target->handlers;
    // Views with none of these handlers let the press go on to the view around them.
    if (!(h.action || h.onTap || h.drag || h.dragPayload || h.focusable)) continue;
    if (!isEnabled(*target)) return true;  // a disabled control swallows the press
    if (h.focusable) focus(target->id);
    // A view that is merely focusable takes the focus and uses up the press, but does not become
    // the pressed node.
    if (!(h.action || h.onTap || h.drag || h.dragPayload)) return true;
    impl_->pressedNode = target->id;
    impl_->pressLocation = location;
    impl_->dragging = false;
    impl_->dragSourceReady = false;
    setPressed(*impl_, *target, true);
    return true;
  }
  return false;
}

namespace {
// The enclosing simultaneous drag of the press, beside whatever the pressed view does.
void driveSimultaneousDrag(ViewGraph& graph, ViewGraph::Impl& impl, Point location, bool ended) {
  Node* outer = graph.node(impl.simultaneousDragNode);
  // When the pressed view is itself the simultaneous one, its ordinary drag handling reports the
  // gesture; going on here would report it twice.
  if (!outer || !outer->handlers || !outer->handlers->drag || outer->id == impl.pressedNode) return;
  const DragGesture& drag = *outer->handlers->drag;
  const DragValue value{localPoint(*outer, impl.pressLocation), localPoint(*outer, location)};
  if (ended) {
    // The end is reported only for a drag that had begun, and the flag is reset before the
    // callback runs.
    if (std::exchange(impl.simultaneousDragging, false) && drag.onEnded) drag.onEnded(value);
    impl.simultaneousDragNode = 0;
    return;
  }
  const double distance = std::hypot(location.x - impl.pressLocation.x, location.y - impl.pressLocation.y);
  // Once begun, the drag goes on even if the pointer returns to its start. With a minimum of 10, a
  // move by (3, 4) is 5 long and does not begin it; one by (6, 8) is 10 and does.
  if (!impl.simultaneousDragging && distance >= drag.minimumDistance) impl.simultaneousDragging = true;
  if (impl.simultaneousDragging && drag.onChanged) drag.onChanged(value);
}
}  // namespace

bool ViewGraph::pointerDragged(Point location) {
  driveSimultaneousDrag(*this, *impl_, location, false);
  // Looked up after the simultaneous drag, whose callback may have changed the tree.
  Node* target = node(impl_->pressedNode);
  if (!target || !target->handlers) return false;
  const auto& h = *target->handlers;
  // A view with a drag gesture keeps it: its payload is not offered from here. Otherwise the flag
  // set below tells beginDrag that the payload may be collected.
  if (h.dragPayload && !h.drag &&
      std::hypot(location.x - impl_->pressLocation.x, location.y - impl_->pressLocation.y) >= dragMinimumDistance) {
    impl_->dragSourceReady = true;
    setPressed(*impl_, *target, false);
    return true;
  }
  if (h.drag) {
    const double distance = std::hypot(location.x - impl_->pressLocation.x, location.y - impl_->pressLocation.y);
    if (!impl_->dragging && distance >= h.drag->minimumDistance) impl_->dragging = true;
    if (impl_->dragging) {
      setPressed(*impl_, *target, false);
      if (h.drag->onChanged) h.drag->onChanged({localPoint(*target, impl_->pressLocation), localPoint(*target, location)});
      return true;
    }
  }
  // Short of a drag, the pressed look follows the pointer out of the frame and back in. It does
  // not decide the click, which pointerReleased settles with a hit test.
  setPressed(*impl_, *target, target->frame().contains(location));
  return true;
}

bool ViewGraph::pointerReleased(Point location) {
  // Must run before pressedNode is cleared, because it compares the two nodes to avoid a double
  // report.
  driveSimultaneousDrag(*this, *impl_, location, true);
  Node* target = node(impl_->pressedNode);
  impl_->pressedNode = 0;
  if (!target || !target->handlers) return false;
  setPressed(*impl_, *target, false);
  const auto h = *target->handlers;  // the action may change the tree
  if (std::exchange(impl_->dragSourceReady, false)) return true;  // a drag, not a click
  if (impl_->dragging) {
    impl_->dragging = false;
    if (h.drag && h.drag->onEnded) h.drag->onEnded({localPoint(*target, impl_->pressLocation), localPoint(*target, location)});
    return true;
  }
  // A click when the release is still over the pressed view where it is drawn (its offsets and
  // scales, and its ancestors', applied as for the press).
  const auto over = hitTest(location);
  // The path includes ancestors, so a release over a child of the pressed view still clicks. A
  // release elsewhere is used up without an action.
  if (std::find(over.begin(), over.end(), target) == over.end()) return true;
  if (h.action) h.action();
  else if (h.onTap) h.onTap();
  return true;
}

std::optional<DragPayload> ViewGraph::beginDrag() {
  Node* source = node(impl_->pressedNode);
  if (!impl_->dragSourceReady || !source || !source->handlers || !source->handlers->dragPayload) return std::nullopt;
  // The press ends here, before the payload is made, so a later release finds no pressed node and
  // cannot click. This holds for an empty payload too.
  impl_->dragSourceReady = false;
  impl_->pressedNode = 0;
  const auto payload = source->handlers->dragPayload;  // may change the tree
  auto carried = payload();
  if (carried.empty()) return std::nullopt;
  return carried;
}

namespace {
// The nearest enabled target wins. Unlike a press, a drop is not swallowed by a disabled view but
// passes to one around it.
const Node* dropTarget(const std::vector<const Node*>& path) {
  for (const Node* n : path)
    if (n->handlers && n->handlers->onDrop && isEnabled(*n)) return n;
  return nullptr;
}
}  // namespace

bool ViewGraph::acceptsDrop(Point location) const { return dropTarget(hitTest(location)) != nullptr; }

bool ViewGraph::drop(Point location, const DragPayload& payload) {
  const Node* target = dropTarget(hitTest(location));
  if (!target) return false;
  const auto perform = target->handlers->onDrop;  // may change the tree
  return perform(payload, localPoint(*target, location));
}

bool ViewGraph::activate(NodeID id) {
  Node* target = node(id);
  if (!target || target->removing || !target->handlers || !isEnabled(*target)) return false;
  // Prefers action to onTap, as a pointer release does, and needs no location, so shortcuts and
  // focused controls can share it.
  const auto action = target->handlers->action ? target->handlers->action : target->handlers->onTap;  // may change the tree
  if (!action) return false;
  action();
  return true;
}

namespace {
// Visits parents before children and skips the whole subtree of a node being removed. The visitor
// cannot stop the walk, so a search has to ignore later matches itself.
template <class Visit>
void forEachNode(const Node& node, const Visit& visit) {
  if (node.removing) return;
  visit(node);
  for (const auto& child : node.children) forEachNode(*child, visit);
}
}  // namespace

std::vector<PresentedSurface> ViewGraph::presentedSurfaces() const {
  std::vector<PresentedSurface> surfaces;
  if (!root_) return surfaces;
  const double time = impl_->now();
  forEachNode(*root_, [&](const Node& n) {
    if (!n.handlers) return;
    for (const auto& surface : n.handlers->surfaces) {
      if (!surface.isPresented.get()) continue;
      PresentedSurface presented;
      // A sheet wins over a menu, and a surface that is neither becomes a popover.
      presented.kind = surface.sheet ? PresentedSurface::Kind::sheet
                                     : surface.menu.empty() ? PresentedSurface::Kind::popover
                                                            : PresentedSurface::Kind::menu;
      presented.node = n.id;
      presented.anchor = present(n, impl_->animator, time).frame;
      presented.arrowEdge = surface.arrowEdge;
      presented.content = surface.content;
      presented.items = surface.menu;
      // Captures copies of the binding and the callback, so it can still be called after the node
      // has gone.
      presented.dismiss = [binding = surface.isPresented, onDismiss = surface.onDismiss] {
        binding.set(false);
        if (onDismiss) onDismiss();
      };
      surfaces.push_back(std::move(presented));
    }
  });
  return surfaces;
}

bool ViewGraph::focusedTakesKeys() const {
  for (const Node* n = node(focused_); n; n = n->parent)
    if (n->handlers && n->handlers->onKeyPress) return true;
  return false;
}

// The order sets the priority: Escape closes a surface, then come shortcuts, Ctrl+Tab, the focused
// view's key handler, Space or Return on a control, submit, and plain Tab last. The first step
// that takes the key ends the search.
bool ViewGraph::keyPressed(const KeyEvent& event) {
  if (event.key == Key::escape()) {
    auto surfaces = presentedSurfaces();
    if (!surfaces.empty()) {
      // The last surface in tree order closes, one for each press of the key.
      surfaces.back().dismiss();
      return true;
    }
  }
  if (root_) {
    const Node* matched = nullptr;
    forEachNode(*root_, [&](const Node& n) {
      // Modifiers must match exactly, so a shortcut with Ctrl does not fire for Ctrl+Shift. The
      // match is activated after the walk, since its action may change the tree being walked.
      if (!matched && n.handlers && n.handlers->shortcut && n.handlers->shortcut->key == event.key &&
          n.handlers->shortcut->modifiers == event.modifiers && isEnabled(n) && (n.handlers->action || n.handlers->onTap))
        matched = &n;
    });
    if (matched && activate(matched->id)) return true;
  }
  const bool backwards = (unsigned(event.modifiers) & unsigned(KeyModifier::shift)) != 0;
  // Ctrl+Tab (Ctrl+Shift+Tab backwards) moves on from any view, one that takes Tab itself as a
  // terminal does included.
  if (event.key == Key::tab() && (unsigned(event.modifiers) & unsigned(KeyModifier::command))) return moveFocus(backwards);
  for (Node* n = node(focused_); n; n = n->parent)
    if (n->handlers && n->handlers->onKeyPress && isEnabled(*n)) {
      // Copied because the call may replace the view that owns it. Just the nearest enabled
      // handler is asked; if it declines, the key goes on to the steps below.
      const auto press = n->handlers->onKeyPress;
      if (press(event)) return true;
      break;
    }
  // Space or Return presses the control Tab has focused.
  if (event.key == Key{Key::Named::space} || event.key == Key::returnKey())
    if (const Node* focused = node(focused_); focused && pressedByKeys(*focused)) return activate(focused->id);
  if (event.key == Key::returnKey()) {
    for (Node* n = node(focused_); n; n = n->parent)
      if (n->handlers && n->handlers->onSubmit) {
        const auto submit = n->handlers->onSubmit;
        submit();
        return true;
      }
    return false;
  }
  // Tab walks the controls in the order a screen reader reads them.
  if (event.key == Key::tab()) return moveFocus(backwards);
  return false;
}

void ViewGraph::focus(NodeID id) {
  if (focused_ == id) return;
  const NodeID previous = focused_;
  // Set before the bindings, so one that asks for the same focus again returns at once. The old
  // view hears false before the new one hears true, and an id of 0 clears the focus.
  focused_ = id;
  if (Node* old = node(previous); old && old->handlers && old->handlers->focusBinding) old->handlers->focusBinding.set(false);
  if (Node* now = node(id); now && now->handlers && now->handlers->focusBinding) now->handlers->focusBinding.set(true);
}

// The text goes to the binding alone; nothing is stored in the node.
void ViewGraph::setText(NodeID field, std::string text) {
  Node* target = node(field);
  if (!target || !target->handlers || !target->handlers->text || !isEnabled(*target)) return;
  target->handlers->text.set(std::move(text));
}

bool ViewGraph::scrolled(Point location, Size delta) {
  for (const Node* candidate : hitTest(location)) {
    if (candidate->handlers && candidate->handlers->onScrollWheel) {
      const auto wheel = candidate->handlers->onScrollWheel;
      if (wheel(delta)) return true;
    }
    if (candidate->kind != NodeKind::scroll) continue;
    Node* scroll = node(candidate->id);
    const auto& axes = scroll->payloadAs<ScrollSpec>()->axes;
    const Point before = scroll->scrollOffset;
    // With a content of 500 in a view of 200 the limit is 300, so 280 + 50 stops at 300. Content
    // smaller than the view gives a limit of 0, which also keeps the bounds of clamp in order.
    if (axes.horizontal)
      scroll->scrollOffset.x = std::clamp(before.x + delta.width, 0.0, std::max(0.0, scroll->contentSize.width - scroll->size.width));
    if (axes.vertical)
      scroll->scrollOffset.y = std::clamp(before.y + delta.height, 0.0, std::max(0.0, scroll->contentSize.height - scroll->size.height));
    // A view already at its limit passes the wheel on to the scroll view around it.
    if (scroll->scrollOffset == before) continue;
    // Marks the way up to the root as not placed, so that layout places the content at its new
    // offset.
    for (Node* n = scroll; n; n = n->parent) n->placed = false;
    impl_->reportScrollOffset(*scroll);
    return true;
  }
  return false;
}

bool ViewGraph::magnificationChanged(Point location, double magnification) {
  if (!magnificationBegan_) {
    // The target is chosen once per gesture. One that starts over no handler stays without a
    // target until it ends, even if the location moves onto one.
    magnificationBegan_ = true;
    magnificationRecognised_ = false;
    magnifying_ = 0;
    for (const Node* n : hitTest(location))
      if (n->handlers && n->handlers->magnification && isEnabled(*n)) {
        magnifying_ = n->id;
        break;
      }
  }
  const Node* target = node(magnifying_);
  if (!target || !target->handlers || !target->handlers->magnification || !std::isfinite(magnification)) return false;
  const auto& gesture = *target->handlers->magnification;
  // With a minimum of 0.1, a magnification of 1.05 is taken but not reported, and 1.15 is. After
  // that 1.02 is reported too, because the gesture stays recognised.
  if (!magnificationRecognised_ && std::abs(magnification - 1) < gesture.minimumScaleDelta) return true;
  magnificationRecognised_ = true;
  if (const auto changed = gesture.onChanged) changed(magnification);
  return true;
}

bool ViewGraph::magnificationEnded(double magnification) {
  const Node* target = node(magnifying_);
  const bool recognised = magnificationRecognised_;
  // Reset before onEnded runs, so the next change begins a new gesture. One that was never
  // recognised ends without a callback but still counts as taken.
  magnificationBegan_ = magnificationRecognised_ = false;
  magnifying_ = 0;
  if (!target || !target->handlers || !target->handlers->magnification) return false;
  if (recognised && std::isfinite(magnification))
    if (const auto ended = target->handlers->magnification->onEnded) ended(magnification);
  return true;
}

std::optional<std::vector<MenuItem>> ViewGraph::contextMenu(Point location) const {
  for (const Node* n : hitTest(location))
    if (n->handlers && !n->handlers->contextMenu.empty()) return n->handlers->contextMenu;
  return std::nullopt;
}

std::optional<std::string> ViewGraph::tooltip(Point location) const {
  for (const Node* n : hitTest(location))
    if (n->handlers && !n->handlers->tooltip.empty()) return n->handlers->tooltip;
  return std::nullopt;
}

Cursor ViewGraph::cursor(Point location) const {
  for (const Node* n : hitTest(location)) {
    // Checked before the kind, so a field's own cursor replaces the I-beam. A cursor set on a view
    // around the field does not, as the field comes first in the path.
    if (n->handlers && n->handlers->cursor) return *n->handlers->cursor;
    if (n->kind == NodeKind::textField) return Cursor::iBeam;
  }
  return Cursor::arrow;
}

}  // namespace kivo::ui_core
