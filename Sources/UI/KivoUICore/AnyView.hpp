#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "KivoUICore/Accessibility.hpp"
#include "KivoUICore/AnyEquatable.hpp"
#include "KivoUICore/Animation.hpp"
#include "KivoUICore/Binding.hpp"
#include "KivoUICore/Environment.hpp"
#include "KivoUICore/Identity.hpp"
#include "KivoUICore/Interaction.hpp"
#include "KivoUICore/Transition.hpp"

namespace kivo::platform::async {
template <class T>
class Task;
}

namespace kivo::ui_core {

class AnyView;
class ViewContext;

namespace detail {

enum class BoxKind { user, primitive, modified };

// What every view value is behind AnyView: an immutable box, shared by every copy.
class ViewBox {
 public:
  virtual ~ViewBox() = default;
  virtual BoxKind kind() const = 0;
  virtual const std::type_info& type() const = 0;
  virtual bool equals(const ViewBox& other) const = 0;
  virtual const void* value() const = 0;
};

template <class V>
concept HasPlainBody = requires(const V& v) { v.body(); };
template <class V>
concept HasContextBody = requires(const V& v, ViewContext& context) { v.body(context); };

class UserViewBoxBase : public ViewBox {
 public:
  BoxKind kind() const final { return BoxKind::user; }
  // Runs the view's body; the context gives it its state and environment.
  virtual AnyView evaluate(ViewContext& context) const = 0;
};

template <class V>
class UserViewBox;

}  // namespace detail

// A view: a value type with a `body()` (or `body(ViewContext&)`, for views that hold state, read
// their environment or observe objects), composed of the core's primitives. AnyView erases its type;
// copying shares the value. An empty AnyView is "no view": a stack skips it.
template <class V>
concept View = detail::HasPlainBody<V> || detail::HasContextBody<V>;

class FlexibleFrame;

class AnyView {
 public:
  AnyView() = default;
  AnyView(std::nullptr_t) {}  // NOLINT(google-explicit-constructor): no view
  template <class V>
    requires(!std::same_as<std::decay_t<V>, AnyView> && View<std::decay_t<V>>)
  AnyView(V view);  // NOLINT(google-explicit-constructor)
  explicit AnyView(std::shared_ptr<const detail::ViewBox> box) : box_(std::move(box)) {}

  explicit operator bool() const { return static_cast<bool>(box_); }
  // The view value when it is a V (the outermost value: a modified view is not its content).
  template <class V>
  const V* as() const {
    return box_ && box_->type() == typeid(V) ? static_cast<const V*>(box_->value()) : nullptr;
  }
  const std::type_info& type() const { return box_ ? box_->type() : typeid(void); }
  const std::shared_ptr<const detail::ViewBox>& box() const { return box_; }
  bool operator==(std::nullptr_t) const { return !box_; }
  // The same box, or equal values of one type that has ==.
  bool operator==(const AnyView& other) const {
    if (box_ == other.box_) return true;
    return box_ && other.box_ && box_->type() == other.box_->type() && box_->equals(*other.box_);
  }

  // Layout.
  AnyView padding(double length = 16) const;
  AnyView padding(EdgeInsets insets) const;
  AnyView padding(EdgeSet edges, double length = 16) const;
  // An exact frame on the axes given; the other axis is the content's.
  AnyView frame(std::optional<double> width, std::optional<double> height, Alignment alignment = {}) const;
  AnyView frame(const FlexibleFrame& frame) const;
  AnyView fixedSize(bool horizontal = true, bool vertical = true) const;
  AnyView overlay(AnyView overlay, Alignment alignment = {}) const;
  AnyView background(AnyView background, Alignment alignment = {}) const;
  AnyView layoutPriority(double priority) const;
  AnyView id(Identity identity) const;

  // Drawing (the layout is unchanged).
  AnyView offset(double x, double y) const;
  AnyView opacity(double opacity) const;
  AnyView scaleEffect(double scale, UnitPoint anchor = UnitPoint::center()) const;
  AnyView scaleEffect(double x, double y, UnitPoint anchor) const;
  AnyView brightness(double amount) const;
  AnyView clipShape(ShapeOutline shape) const;
  AnyView clipped() const;
  AnyView shadow(ShadowStyle shadow) const;
  // A Gaussian blur of the view's pixels with `radius`; an opaque blur keeps the edges opaque and
  // inside the frame, a plain one lets them fade out past it.
  AnyView blur(double radius, bool opaque = false) const;
  AnyView mask(AnyView mask, Alignment alignment = {}) const;
  AnyView blendMode(BlendMode mode) const;
  AnyView compositingGroup() const;

  // Environment.
  AnyView font(Font font) const;
  AnyView foregroundColor(Color color) const;
  AnyView lineLimit(std::optional<int> limit) const;
  // How texts below that are cut at their line limit lose the rest (at their end unless set).
  AnyView truncationMode(TruncationMode mode) const;
  // The alignment of the lines of wrapping texts below (leading unless set).
  AnyView multilineTextAlignment(HorizontalAlignment alignment) const;
  // Texts below that do not fit their width within their line limit shrink their font, down to
  // `factor` of its size, before they are cut.
  AnyView minimumScaleFactor(double factor) const;
  // The accent of the views below (EnvironmentValues::tint).
  AnyView tint(Color color) const;
  AnyView disabled(bool disabled) const;
  AnyView colorScheme(ColorScheme scheme) const;
  AnyView motionPreference(KivoMotionPreference preference) const;
  AnyView disableAnimations(bool disabled) const;
  AnyView disableListAnimations(bool disabled) const;
  AnyView transformEnvironment(std::function<void(EnvironmentValues&)> transform) const;
  template <EnvironmentKey K>
  AnyView environment(typename K::Value value) const {
    return transformEnvironment([value = std::move(value)](EnvironmentValues& values) { values.set<K>(value); });
  }
  // Asks the window that shows this view for a colour scheme (none: the system's); the outermost
  // request wins.
  AnyView preferredColorScheme(std::optional<ColorScheme> scheme) const;

  // Life.
  AnyView onAppear(std::function<void()> action) const;
  AnyView onDisappear(std::function<void()> action) const;
  // Starts the task when the view appears and cancels it when the view disappears; with a key, also
  // cancels and starts it anew whenever the key changes. The task runs on the main actor.
  AnyView task(std::function<platform::async::Task<void>()> makeTask) const;
  template <class Key>
  AnyView task(Key key, std::function<platform::async::Task<void>()> makeTask) const {
    return task(AnyEquatable(std::move(key)), std::move(makeTask));
  }
  AnyView task(AnyEquatable key, std::function<platform::async::Task<void>()> makeTask) const;
  // Runs `action` with the old and the new value when `value` changes between evaluations.
  template <class T>
  AnyView onChange(T value, std::function<void()> action) const {
    return onChange(AnyEquatable(std::move(value)), std::move(action));
  }
  AnyView onChange(AnyEquatable value, std::function<void()> action) const;

  // Animation.
  // Changes inside this view animate with `animation` whenever `value` differs from the last one.
  template <class T>
  AnyView animation(std::optional<Animation> animation, T value) const {
    return animation_(std::move(animation), AnyEquatable(std::move(value)));
  }
  AnyView transition(Transition transition) const;

  // Interaction.
  AnyView onHover(std::function<void(bool)> action) const;
  AnyView onContinuousHover(std::function<void(HoverPhase)> action) const;
  AnyView onTapGesture(std::function<void()> action, int count = 1) const;
  AnyView gesture(DragGesture drag) const;
  // Pinches over the view or its subviews.
  AnyView gesture(MagnificationGesture magnification) const;
  // A drag source: pressing and moving past dragMinimumDistance drags `payload()` (the back end runs
  // the session, across windows and applications).
  AnyView onDrag(std::function<DragPayload()> payload) const;
  // A drop target: `perform` gets what is dropped on the view and where (in the view's coordinates),
  // and answers whether it took it.
  AnyView onDrop(std::function<bool(const DragPayload&, Point)> perform) const;
  AnyView contentShape(ShapeOutline shape) const;
  AnyView allowsHitTesting(bool enabled) const;
  AnyView contextMenu(std::vector<MenuItem> items) const;
  AnyView help(std::string tooltip) const;
  AnyView cursor(Cursor cursor) const;
  AnyView keyboardShortcut(KeyboardShortcut shortcut) const;
  AnyView onSubmit(std::function<void()> action) const;
  // While this view or one inside it has focus, every key (and input-method text) not taken by a
  // keyboard shortcut goes to `action` first; it answers whether it took the key. The view takes
  // focus when clicked.
  AnyView onKeyPress(std::function<bool(const KeyEvent&)> action) const;
  // Scroll events over this view (the distance, positive down and right) go to `action` before
  // any scroll view around it; it answers whether it took the event. For views that scroll
  // content of their own.
  AnyView onScrollWheel(std::function<bool(Size)> action) const;
  AnyView focused(Binding<bool> isFocused) const;
  AnyView focusable(bool focusable = true) const;

  // Surfaces the back end hosts in popup windows.
  AnyView popover(Binding<bool> isPresented, AnyView content, Edge arrowEdge = Edge::top) const;
  AnyView sheet(Binding<bool> isPresented, AnyView content, std::function<void()> onDismiss = {}) const;
  // A menu of `items` anchored to this view while presented.
  AnyView menu(Binding<bool> isPresented, std::vector<MenuItem> items) const;

  // Scrolling: the scroll view around this view scrolls to the child with `target`'s identity
  // whenever `target` changes to a value (anchor: where the child ends up in the viewport).
  AnyView scrollTo(std::optional<Identity> target, UnitPoint anchor = UnitPoint::center()) const;
  // On a scroll view: `action` gets its content offset (how far the content has moved left and up)
  // whenever the offset differs from the one last told, first when the view is laid out; a scroll
  // event tells it at once, a change made by layout (clamping, a scroll-to) once the layout is done.
  AnyView onScrollOffsetChange(std::function<void(Point)> action) const;

  // Accessibility.
  AnyView accessibilityLabel(std::string label) const;
  AnyView accessibilityValue(std::string value) const;
  AnyView accessibilityIdentifier(std::string identifier) const;
  AnyView accessibilityHint(std::string hint) const;
  AnyView accessibilityRole(AccessibilityRole role) const;
  AnyView accessibilityHidden(bool hidden = true) const;
  AnyView accessibilitySelected(bool selected) const;
  AnyView accessibilityElement(AccessibilityChildBehavior children) const;

 private:
  AnyView animation_(std::optional<Animation> animation, AnyEquatable value) const;
  std::shared_ptr<const detail::ViewBox> box_;
};

// min/ideal/max per axis; an unset bound leaves the content's. Infinity as max fills the proposal.
class FlexibleFrame {
 public:
  std::optional<double> minWidth, idealWidth, maxWidth;
  std::optional<double> minHeight, idealHeight, maxHeight;
  Alignment alignment;
  bool operator==(const FlexibleFrame&) const = default;
};

namespace detail {

template <class V>
class UserViewBox final : public UserViewBoxBase {
 public:
  explicit UserViewBox(V view) : view_(std::move(view)) {}
  const std::type_info& type() const override { return typeid(V); }
  const void* value() const override { return &view_; }
  bool equals(const ViewBox& other) const override {
    if constexpr (std::equality_comparable<V>) return view_ == static_cast<const UserViewBox&>(other).view_;
    else return this == &other;
  }
  AnyView evaluate([[maybe_unused]] ViewContext& context) const override {
    if constexpr (HasContextBody<V>) return AnyView(view_.body(context));
    else return AnyView(view_.body());
  }

 private:
  V view_;
};

}  // namespace detail

template <class V>
  requires(!std::same_as<std::decay_t<V>, AnyView> && View<std::decay_t<V>>)
AnyView::AnyView(V view) : box_(std::make_shared<const detail::UserViewBox<std::decay_t<V>>>(std::move(view))) {}

// Builds a contribution's view when a host asks for it; called on the main actor.
using AnyViewFactory = std::function<AnyView()>;

}  // namespace kivo::ui_core
