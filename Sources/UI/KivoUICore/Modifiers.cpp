/*
 * Builds a new view value for each modifier call by storing the receiver as the content of a fresh
 * ModifiedBox, so the view it was called on stays unchanged. The box's mode says which of its
 * other fields count: a wrapping node, a change to a node, a change to the environment, an
 * explicit identity or an animation. Nothing is applied here; closures are stored and run later,
 * when a node or its environment is built. They copy what they captured rather than move it out,
 * so that the same box can be applied again. Chaining modifiers nests boxes, with the last call
 * outermost.
 */
#include <algorithm>

#include "KivoUICore/BlockPool.hpp"
#include "KivoUICore/GraphInternal.hpp"

namespace kivo::ui_core {
namespace {

using detail::ModifiedBox;
using Mode = ModifiedBox::Mode;

// Modifier boxes come from a pool: a body makes a few per view, and they go when it has been built.
std::shared_ptr<ModifiedBox> makeModifiedBox() {
  // allocate_shared puts the box and its reference count into one block taken from the pool; a
  // plain make_shared would bypass the pool.
  return std::allocate_shared<ModifiedBox>(detail::PoolAllocator<ModifiedBox, 4096>{});
}

// From here on the box is reachable only as a const ViewBox, so callers must fill in every field
// before they hand it over.
AnyView finish(std::shared_ptr<ModifiedBox> box) { return AnyView(std::shared_ptr<const detail::ViewBox>(std::move(box))); }

// Describes a node of its own around the content. The kind and the payload must be paired by the
// caller: a node asked through payloadAs for a type it does not hold answers null. The secondary
// view is the second child of an overlay, background or mask and stays empty for the other kinds.
AnyView wrap(const AnyView& content, NodeKind kind, NodePayload payload, AnyView secondary = {}) {
  auto box = makeModifiedBox();
  box->mode = Mode::wrap;
  box->content = content;
  box->wrapKind = kind;
  box->wrapPayload = std::move(payload);
  box->secondary = std::move(secondary);
  return finish(std::move(box));
}

// Stores a change to make on a node instead of describing another node, so these modifiers add no
// layout level of their own. The handler, effect and accessibility helpers all go through here.
AnyView attribute(const AnyView& content, std::function<void(Node&)> apply) {
  auto box = makeModifiedBox();
  box->mode = Mode::attribute;
  box->content = content;
  box->apply = std::move(apply);
  return finish(std::move(box));
}

// The change is held in the attribute's own closure (not a function inside a function), so a
// modifier allocates at most that closure.
template <class Apply>
AnyView handler(const AnyView& content, Apply apply) {
  // ensureHandlers creates the node's handler record on first use, so a node without such
  // modifiers carries none, and later handler modifiers on that node write into the same record.
  return attribute(content, [apply = std::move(apply)](Node& node) { apply(node.ensureHandlers()); });
}

// Effects are appended, not merged: two opacity modifiers leave two entries, and the order of the
// entries is the order of drawing.
AnyView effect(const AnyView& content, Effect value) {
  return attribute(content, [value](Node& node) { node.effects.push_back(value); });
}

// Writes straight into the node's accessibility record, which is part of the node, so no handler
// record is made for it.
template <class Apply>
AnyView accessibility(const AnyView& content, Apply apply) {
  return attribute(content, [apply = std::move(apply)](Node& node) { apply(node.accessibility); });
}

}  // namespace

AnyView AnyView::padding(double length) const { return padding(EdgeInsets::all(length)); }
AnyView AnyView::padding(EdgeInsets insets) const { return wrap(*this, NodeKind::padding, PaddingSpec{insets}); }
// Sides outside the set get 0. Top and leading with a length of 8 give insets of 8, 8, 0 and 0 in
// the order top, leading, bottom, trailing, which must match the field order of EdgeInsets.
AnyView AnyView::padding(EdgeSet edges, double length) const {
  auto side = [&](EdgeSet edge) { return contains(edges, edge) ? length : 0.0; };
  return padding(EdgeInsets{side(EdgeSet::top), side(EdgeSet::leading), side(EdgeSet::bottom), side(EdgeSet::trailing)});
}
AnyView AnyView::frame(std::optional<double> width, std::optional<double> height, Alignment alignment) const {
  return wrap(*this, NodeKind::frame, FrameSpec{width, height, alignment});
}
// FlexibleFrame is itself one of the payload types, so it is stored as given, without a spec
// around it.
AnyView AnyView::frame(const FlexibleFrame& frame) const { return wrap(*this, NodeKind::flexFrame, frame); }
AnyView AnyView::fixedSize(bool horizontal, bool vertical) const {
  return wrap(*this, NodeKind::fixedSize, FixedSizeSpec{horizontal, vertical});
}
// The receiver becomes child 0 and the argument child 1. The background and mask modifiers keep
// the same order, even though a background lies behind its content.
AnyView AnyView::overlay(AnyView overlay, Alignment alignment) const {
  return wrap(*this, NodeKind::overlay, LayerSpec{alignment}, std::move(overlay));
}
AnyView AnyView::background(AnyView background, Alignment alignment) const {
  return wrap(*this, NodeKind::background, LayerSpec{alignment}, std::move(background));
}
AnyView AnyView::mask(AnyView mask, Alignment alignment) const {
  return wrap(*this, NodeKind::mask, LayerSpec{alignment}, std::move(mask));
}
// A plain assignment: with several priorities on one node, the one applied last stays.
AnyView AnyView::layoutPriority(double priority) const {
  return attribute(*this, [priority](Node& node) { node.layoutPriority = priority; });
}
// Sets the explicit part of the node's identity, which helps decide whether the node survives an
// evaluation. Changing the value between evaluations therefore gives up the state kept under the
// old one.
AnyView AnyView::id(Identity identity) const {
  auto box = makeModifiedBox();
  box->mode = Mode::identity;
  box->content = *this;
  box->identity = std::move(identity);
  return finish(std::move(box));
}

AnyView AnyView::offset(double x, double y) const { return effect(*this, {Effect::Kind::offset, x, y}); }
AnyView AnyView::opacity(double opacity) const { return effect(*this, {Effect::Kind::opacity, opacity}); }
AnyView AnyView::scaleEffect(double scale, UnitPoint anchor) const { return scaleEffect(scale, scale, anchor); }
AnyView AnyView::scaleEffect(double x, double y, UnitPoint anchor) const {
  return effect(*this, {Effect::Kind::scale, x, y, anchor});
}
AnyView AnyView::brightness(double amount) const { return effect(*this, {Effect::Kind::brightness, amount}); }
// The shape is set by name because it comes after the numbers and the anchor in Effect; those keep
// their defaults. The shadow and blend mode modifiers fill their effect the same way.
AnyView AnyView::clipShape(ShapeOutline shape) const {
  Effect clip{Effect::Kind::clip};
  clip.shape = shape;
  return effect(*this, clip);
}
AnyView AnyView::clipped() const { return clipShape(ShapeOutline::rectangle()); }
AnyView AnyView::shadow(ShadowStyle shadow) const {
  Effect value{Effect::Kind::shadow};
  value.shadow = shadow;
  return effect(*this, value);
}
AnyView AnyView::blendMode(BlendMode mode) const {
  Effect value{Effect::Kind::blend};
  value.blend = mode;
  return effect(*this, value);
}
// The opaque flag travels in the effect's second number: a radius of 4 with opaque set is stored
// as x 4 and y 1, otherwise y is 0.
AnyView AnyView::blur(double radius, bool opaque) const {
  return effect(*this, {Effect::Kind::blur, radius, opaque ? 1.0 : 0.0});
}
AnyView AnyView::compositingGroup() const { return effect(*this, {Effect::Kind::compositingGroup}); }

// The transform edits the values it is handed in place, so fields it leaves alone keep what they
// had. The modifiers below that set one environment field are built on it.
AnyView AnyView::transformEnvironment(std::function<void(EnvironmentValues&)> transform) const {
  auto box = makeModifiedBox();
  box->mode = Mode::environment;
  box->content = *this;
  box->transform = std::move(transform);
  return finish(std::move(box));
}
AnyView AnyView::font(Font font) const {
  return transformEnvironment([font](EnvironmentValues& values) { values.font = font; });
}
AnyView AnyView::foregroundColor(Color color) const {
  return transformEnvironment([color](EnvironmentValues& values) { values.foregroundColor = color; });
}
// An empty limit is written too, so it lifts an inherited limit instead of leaving it in force.
AnyView AnyView::lineLimit(std::optional<int> limit) const {
  return transformEnvironment([limit](EnvironmentValues& values) { values.lineLimit = limit; });
}
AnyView AnyView::minimumScaleFactor(double factor) const {
  // Keeps the share above zero and at most the full size: 0 becomes 0.01 and 1.5 becomes 1. It is
  // done once, before the closure captures the value.
  factor = std::clamp(factor, 0.01, 1.0);
  return transformEnvironment([factor](EnvironmentValues& values) { values.minimumScaleFactor = factor; });
}
AnyView AnyView::tint(Color color) const {
  return transformEnvironment([color](EnvironmentValues& values) { values.tint = color; });
}
AnyView AnyView::truncationMode(TruncationMode mode) const {
  return transformEnvironment([mode](EnvironmentValues& values) { values.truncationMode = mode; });
}
AnyView AnyView::multilineTextAlignment(HorizontalAlignment alignment) const {
  return transformEnvironment([alignment](EnvironmentValues& values) { values.multilineTextAlignment = alignment; });
}
AnyView AnyView::disabled(bool disabled) const {
  // Combined with the inherited value, not assigned over it: inside a disabled subtree,
  // disabled(false) computes false && true and stays disabled.
  return transformEnvironment([disabled](EnvironmentValues& values) { values.isEnabled = values.isEnabled && !disabled; });
}
AnyView AnyView::colorScheme(ColorScheme scheme) const {
  return transformEnvironment([scheme](EnvironmentValues& values) { values.colorScheme = scheme; });
}
// Replaces the whole preference, including reduceMotion. The two modifiers below it change one
// field and keep the rest.
AnyView AnyView::motionPreference(KivoMotionPreference preference) const {
  return transformEnvironment([preference](EnvironmentValues& values) { values.motionPreference = preference; });
}
// Unlike disabled(), passing false here does clear an inherited true. Animations still stay off
// while the preference's reduceMotion is set.
AnyView AnyView::disableAnimations(bool disabled) const {
  return transformEnvironment([disabled](EnvironmentValues& values) {
    values.motionPreference = values.motionPreference.disablingAnimations(disabled);
  });
}
AnyView AnyView::disableListAnimations(bool disabled) const {
  return transformEnvironment([disabled](EnvironmentValues& values) {
    values.motionPreference = values.motionPreference.disablingListAnimations(disabled);
  });
}
// The handler field is an optional of an optional: an empty scheme still sets the outer one, so
// "no preference" written by a view differs from no modifier at all. The environment's own colour
// scheme is not touched.
AnyView AnyView::preferredColorScheme(std::optional<ColorScheme> scheme) const {
  return handler(*this, [scheme](NodeHandlers& handlers) { handlers.preferredColorScheme = scheme; });
}

// Appended to a list, so several appear actions on one node are all kept; onDisappear, task and
// onChange work alike. Most interaction handlers further down have a single slot instead, where
// the one applied last replaces the others.
AnyView AnyView::onAppear(std::function<void()> action) const {
  return handler(*this, [action = std::move(action)](NodeHandlers& handlers) { handlers.onAppear.push_back(action); });
}
AnyView AnyView::onDisappear(std::function<void()> action) const {
  return handler(*this, [action = std::move(action)](NodeHandlers& handlers) { handlers.onDisappear.push_back(action); });
}
AnyView AnyView::task(std::function<platform::async::Task<void>()> makeTask) const {
  // The constant key compares equal at every evaluation, so a task without a key of its own never
  // shows a changed key.
  return task(AnyEquatable(0), std::move(makeTask));
}
AnyView AnyView::task(AnyEquatable key, std::function<platform::async::Task<void>()> makeTask) const {
  return handler(*this, [key = std::move(key), makeTask = std::move(makeTask)](NodeHandlers& handlers) {
    handlers.tasks.push_back({key, makeTask});
  });
}
// Records the value of this evaluation beside the action; no comparison is made here. The value
// must be equality comparable to be held in an AnyEquatable.
AnyView AnyView::onChange(AnyEquatable value, std::function<void()> action) const {
  return handler(*this, [value = std::move(value), action = std::move(action)](NodeHandlers& handlers) {
    handlers.onChange.push_back({value, action});
  });
}

// Holds the animation together with the value it is tied to, in a mode of its own. An empty
// animation is stored as such, not dropped.
AnyView AnyView::animation_(std::optional<Animation> animation, AnyEquatable value) const {
  auto box = makeModifiedBox();
  box->mode = Mode::animation;
  box->content = *this;
  box->animation = std::move(animation);
  box->animationValue = std::move(value);
  return finish(std::move(box));
}
AnyView AnyView::transition(Transition transition) const {
  // The Transition is allocated when the closure runs, so each node owns its own copy. A
  // unique_ptr could not be captured instead, as std::function needs a closure that can be copied.
  return attribute(*this, [transition](Node& node) { node.transition = std::make_unique<Transition>(transition); });
}

AnyView AnyView::onHover(std::function<void(bool)> action) const {
  return handler(*this, [action = std::move(action)](NodeHandlers& handlers) { handlers.onHover = action; });
}
AnyView AnyView::onContinuousHover(std::function<void(HoverPhase)> action) const {
  return handler(*this, [action = std::move(action)](NodeHandlers& handlers) { handlers.onContinuousHover = action; });
}
// The action and the count share one slot: a double tap handler applied after a single tap handler
// replaces it, leaving a count of 2 and only the second action.
AnyView AnyView::onTapGesture(std::function<void()> action, int count) const {
  return handler(*this, [action = std::move(action), count](NodeHandlers& handlers) {
    handlers.onTap = action;
    handlers.tapCount = count;
  });
}
// Drag and magnification have separate slots, so one node can carry both, while a second drag
// gesture replaces the first.
AnyView AnyView::gesture(DragGesture drag) const {
  return handler(*this, [drag = std::move(drag)](NodeHandlers& handlers) { handlers.drag = drag; });
}
AnyView AnyView::gesture(MagnificationGesture magnification) const {
  return handler(*this, [magnification = std::move(magnification)](NodeHandlers& handlers) { handlers.magnification = magnification; });
}
AnyView AnyView::onDrag(std::function<DragPayload()> payload) const {
  return handler(*this, [payload = std::move(payload)](NodeHandlers& handlers) { handlers.dragPayload = payload; });
}
AnyView AnyView::onDrop(std::function<bool(const DragPayload&, Point)> perform) const {
  return handler(*this, [perform = std::move(perform)](NodeHandlers& handlers) { handlers.onDrop = perform; });
}
AnyView AnyView::contentShape(ShapeOutline shape) const {
  return handler(*this, [shape](NodeHandlers& handlers) { handlers.contentShape = shape; });
}
AnyView AnyView::allowsHitTesting(bool enabled) const {
  // Only ever narrows: once one modifier on the node has passed false, a later true cannot switch
  // hit testing back on.
  return handler(*this, [enabled](NodeHandlers& handlers) { handlers.allowsHitTesting = handlers.allowsHitTesting && enabled; });
}
// Replaces the whole list; the entries of two context menus on one node are not joined.
AnyView AnyView::contextMenu(std::vector<MenuItem> items) const {
  return handler(*this, [items = std::move(items)](NodeHandlers& handlers) { handlers.contextMenu = items; });
}
AnyView AnyView::help(std::string tooltip) const {
  return handler(*this, [tooltip = std::move(tooltip)](NodeHandlers& handlers) { handlers.tooltip = tooltip; });
}
AnyView AnyView::cursor(Cursor cursor) const {
  return handler(*this, [cursor](NodeHandlers& handlers) { handlers.cursor = cursor; });
}
AnyView AnyView::keyboardShortcut(KeyboardShortcut shortcut) const {
  return handler(*this, [shortcut](NodeHandlers& handlers) { handlers.shortcut = shortcut; });
}
AnyView AnyView::onSubmit(std::function<void()> action) const {
  return handler(*this, [action = std::move(action)](NodeHandlers& handlers) { handlers.onSubmit = action; });
}
AnyView AnyView::onKeyPress(std::function<bool(const KeyEvent&)> action) const {
  return handler(*this, [action = std::move(action)](NodeHandlers& handlers) {
    handlers.onKeyPress = action;
    // Keys arrive only while the node has the focus, so it must be able to take it. A
    // focusable(false) applied afterwards undoes this; one applied before is overridden.
    handlers.focusable = true;
  });
}
// Does not make the node focusable, unlike onKeyPress: scroll events go by the view they occur
// over, not by focus.
AnyView AnyView::onScrollWheel(std::function<bool(Size)> action) const {
  return handler(*this, [action = std::move(action)](NodeHandlers& handlers) { handlers.onScrollWheel = action; });
}
AnyView AnyView::focused(Binding<bool> isFocused) const {
  return handler(*this, [isFocused = std::move(isFocused)](NodeHandlers& handlers) {
    handlers.focusBinding = isFocused;
    // The binding concerns focus, so the node is made focusable here as well, and the order
    // against focusable(false) matters in the same way.
    handlers.focusable = true;
  });
}
AnyView AnyView::focusable(bool focusable) const {
  return handler(*this, [focusable](NodeHandlers& handlers) { handlers.focusable = focusable; });
}

AnyView AnyView::popover(Binding<bool> isPresented, AnyView content, Edge arrowEdge) const {
  return handler(*this, [isPresented = std::move(isPresented), content = std::move(content), arrowEdge](NodeHandlers& handlers) {
    // The values are positional and must follow the field order of Surface: sheet flag, binding,
    // content, arrow edge, dismiss action, menu entries. Surfaces are appended, so one node can
    // carry several, each with its own binding.
    handlers.surfaces.push_back({false, isPresented, content, arrowEdge, {}});
  });
}
AnyView AnyView::sheet(Binding<bool> isPresented, AnyView content, std::function<void()> onDismiss) const {
  return handler(*this, [isPresented = std::move(isPresented), content = std::move(content),
                         onDismiss = std::move(onDismiss)](NodeHandlers& handlers) {
    // The top edge only fills the arrow's position, as the dismiss action comes after it in the
    // record.
    handlers.surfaces.push_back({true, isPresented, content, Edge::top, onDismiss});
  });
}
AnyView AnyView::menu(Binding<bool> isPresented, std::vector<MenuItem> items) const {
  return handler(*this, [isPresented = std::move(isPresented), items = std::move(items)](NodeHandlers& handlers) {
    // A menu leaves the content empty and carries its entries in the last field, with the arrow
    // edge fixed to the bottom.
    handlers.surfaces.push_back({false, isPresented, {}, Edge::bottom, {}, items});
  });
}
AnyView AnyView::scrollTo(std::optional<Identity> target, UnitPoint anchor) const {
  return handler(*this, [target = std::move(target), anchor](NodeHandlers& handlers) {
    // As with the preferred colour scheme, an empty target still sets the outer optional, which
    // keeps "no target now" apart from a view that has no scrollTo.
    handlers.scrollTarget = target;
    handlers.scrollAnchor = anchor;
  });
}

AnyView AnyView::onScrollOffsetChange(std::function<void(Point)> action) const {
  return handler(*this, [action = std::move(action)](NodeHandlers& handlers) { handlers.onScrollOffsetChange = action; });
}

AnyView AnyView::accessibilityLabel(std::string label) const {
  return accessibility(*this, [label = std::move(label)](AccessibilityAttributes& a) { a.label = label; });
}
AnyView AnyView::accessibilityValue(std::string value) const {
  return accessibility(*this, [value = std::move(value)](AccessibilityAttributes& a) { a.value = value; });
}
AnyView AnyView::accessibilityIdentifier(std::string identifier) const {
  return accessibility(*this, [identifier = std::move(identifier)](AccessibilityAttributes& a) { a.identifier = identifier; });
}
AnyView AnyView::accessibilityHint(std::string hint) const {
  return accessibility(*this, [hint = std::move(hint)](AccessibilityAttributes& a) { a.hint = hint; });
}
AnyView AnyView::accessibilityRole(AccessibilityRole role) const {
  return accessibility(*this, [role](AccessibilityAttributes& a) { a.role = role; });
}
AnyView AnyView::accessibilityHidden(bool hidden) const {
  // Hidden adds up: once set on the node, a later accessibilityHidden(false) does not show it
  // again. The other accessibility attributes here are simply overwritten.
  return accessibility(*this, [hidden](AccessibilityAttributes& a) { a.hidden = a.hidden || hidden; });
}
AnyView AnyView::accessibilitySelected(bool selected) const {
  return accessibility(*this, [selected](AccessibilityAttributes& a) { a.isSelected = selected; });
}
AnyView AnyView::accessibilityElement(AccessibilityChildBehavior children) const {
  return accessibility(*this, [children](AccessibilityAttributes& a) { a.children = children; });
}

}  // namespace kivo::ui_core
