#include "KivoUI/Controls/SplitView.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"
#include "Platform/Async/MainActor.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;

// What a split view's evaluation hands its back end: how to place the divider and hide the split
// view's own divider, and who hears about resizes. Lives as long as the split view's identity.
class SplitViewModel {
 public:
  bool sideBySide = true;
  // Gives the first pane `length` of the split's `extent`.
  std::function<void(double length, double extent)> moveFirstTo;
  std::function<void()> hideDivider;

  std::shared_ptr<void> observe(std::function<void()> handler) {
    auto held = std::make_shared<std::function<void()>>(std::move(handler));
    observers_.push_back(held);
    return held;
  }
  void resized() {
    std::erase_if(observers_, [](const auto& weak) { return weak.expired(); });
    for (const auto& weak : std::vector(observers_))
      if (const auto handler = weak.lock()) (*handler)();
  }

 private:
  std::vector<std::weak_ptr<std::function<void()>>> observers_;
};

namespace {

const Identity gripIdentity{"kivo.split-view.grip"};

// The hosted node a split view leaves in the tree, behind its panes, for its back end.
struct SplitViewMarker final : NativeViewDescription {
  std::shared_ptr<SplitViewModel> model;
  std::string kind() const override { return SplitView::kindName; }
};

// What a drag or a placement leaves behind: the length it gave and the owner's length it started
// from, so that a new value from the owner wins again.
struct SplitDragState {
  std::optional<double> startLength;
  std::optional<double> length;
  double ownerLength = 0;
  bool operator==(const SplitDragState&) const = default;
};

// The sized pane's length as last laid out, and the length it was asked to take then.
struct DrawnLength {
  double length = 0;
  double asked = 0;
  bool operator==(const DrawnLength&) const = default;
};

// What a drag ends on: the pointer's length, but never more than the sized pane was drawn at when
// the other pane's minimum held it back from the length last asked (the divider stays where the
// boundary is).
double endedLength(double pointer, double asked, const std::optional<DrawnLength>& drawn) {
  if (drawn && drawn->asked == asked && drawn->length < asked - 0.5) return std::min(pointer, drawn->length);
  return pointer;
}

}  // namespace

double SplitView::fittedLength(double wanted, double minimum, double maximum) {
  const double lower = std::isfinite(minimum) ? std::max(0.0, minimum) : 0.0;
  const double upper = std::max(lower, std::isnan(maximum) ? infinity : maximum);
  return std::isfinite(wanted) ? std::clamp(wanted, lower, upper) : lower;
}

AnyView SplitView::body(ViewContext& context) const {
  const auto drag = context.state(SplitDragState{});
  // The sized pane's length as last laid out, which the other pane's minimum can make shorter
  // than the length asked for.
  const auto drawn = context.state(std::optional<DrawnLength>());
  // A pane's split divider draws the divider: the split view's own stays invisible.
  const auto dividerHidden = context.state(false);
  const auto model = context.state(std::make_shared<SplitViewModel>()).get();
  const bool horizontal = axis == Axis::horizontal;
  const SplitDragState current = drag.get();
  const double shown = fittedLength(current.length && current.ownerLength == length ? *current.length : length, minimum, maximum);
  const bool dragging = current.startLength.has_value();
  const bool firstSized = sizedPane == SizedPane::first;

  model->sideBySide = horizontal;
  model->moveFirstTo = [drag, firstSized, owner = length, minimum = minimum, maximum = maximum](double first, double extent) {
    SplitDragState state = drag.get();
    state.length = fittedLength(firstSized ? first : extent - first, minimum, maximum);
    state.ownerLength = owner;
    drag.set(state);
  };
  model->hideDivider = [dividerHidden] { dividerHidden.set(true); };

  // Moving the divider towards the other pane grows the sized one.
  const double sign = firstSized ? 1 : -1;
  auto lengthFor = [split = *this, sign, horizontal](const SplitDragState& state, const DragValue& value) {
    const Size moved = value.translation();
    const double delta = (horizontal ? moved.width : moved.height) * sign;
    return fittedLength(state.startLength.value_or(0) + delta, split.minimum, split.maximum);
  };
  DragGesture gesture{
      .minimumDistance = 1,
      .onChanged =
          [drag, shown, lengthFor, owner = length](const DragValue& value) {
            SplitDragState state = drag.get();
            if (!state.startLength) state.startLength = shown;
            state.length = lengthFor(state, value);
            state.ownerLength = owner;
            drag.set(state);
          },
      .onEnded =
          [drag, drawn, shown, lengthFor, owner = length, onResize = onResize](const DragValue& value) {
            SplitDragState state = drag.get();
            if (!state.startLength) state.startLength = shown;
            const double ended = endedLength(lengthFor(state, value), state.length.value_or(shown), drawn.get());
            drag.set(SplitDragState{std::nullopt, ended, owner});
            if (onResize) onResize(ended);
          },
  };
  auto across = [horizontal](std::optional<double> length) {
    return horizontal ? std::pair{length, std::optional<double>()} : std::pair{std::optional<double>(), length};
  };
  // The grip is two halves, one along each pane's edge at the boundary, each over its own pane's
  // content: wherever the panes end up (a pane's limit, the other's minimum), the grip is where the
  // boundary is drawn.
  const auto [gripWidth, gripHeight] = across(gripThickness / 2);
  const AnyView grip = Rectangle(clearColor)
                           .frame(gripWidth, gripHeight)
                           .contentShape(ShapeOutline::rectangle())
                           .cursor(horizontal ? Cursor::resizeLeftRight : Cursor::resizeUpDown)
                           .gesture(gesture)
                           .accessibilityHidden()
                           .id(gripIdentity);
  const auto [shadowWidth, shadowHeight] = across(4.0);
  // Dark at the divider, fading into the other pane.
  const UnitPoint nearSide = firstSized ? (horizontal ? UnitPoint::leading() : UnitPoint::top())
                                        : (horizontal ? UnitPoint::trailing() : UnitPoint::bottom());
  const UnitPoint farSide = firstSized ? (horizontal ? UnitPoint::trailing() : UnitPoint::bottom())
                                       : (horizontal ? UnitPoint::leading() : UnitPoint::top());
  const AnyView shadow = restingShadow && !dragging && !dividerHidden.get()
                             ? Fill(LinearGradient{{blackColor.withOpacity(0.08), clearColor}, nearSide, farSide})
                                   .frame(shadowWidth, shadowHeight)
                                   .allowsHitTesting(false)
                             : AnyView();
  // The sized pane is laid out first (a higher priority) between its minimum and its length; the
  // other takes the rest, never less than its own minimum. Each pane clips what it draws to its
  // region.
  const Alignment start = horizontal ? Alignment::leading() : Alignment::top();
  const Alignment end = horizontal ? Alignment::trailing() : Alignment::bottom();
  // Across the split both panes take exactly its length (a minimum of 0 there), so content taller
  // or wider than the split is cut at the split's edges too.
  FlexibleFrame sizedFrame = horizontal ? FlexibleFrame{.minWidth = std::min(minimum, shown), .idealWidth = shown, .maxWidth = shown,
                                                        .minHeight = 0, .maxHeight = infinity}
                                        : FlexibleFrame{.minWidth = 0, .maxWidth = infinity, .minHeight = std::min(minimum, shown),
                                                        .idealHeight = shown, .maxHeight = shown};
  const FlexibleFrame otherFrame = horizontal
                                       ? FlexibleFrame{.minWidth = otherMinimum, .maxWidth = infinity, .minHeight = 0, .maxHeight = infinity}
                                       : FlexibleFrame{.minWidth = 0, .maxWidth = infinity, .minHeight = otherMinimum, .maxHeight = infinity};
  // Every new drawn length is a resize of the panes, whoever caused it.
  const AnyView measure = GeometryReader([drawn, horizontal, shown, model](Size size) {
    const DrawnLength now{horizontal ? size.width : size.height, shown};
    auto record = [drawn, now, model] {
      const bool moved = !drawn.get() || drawn.get()->length != now.length;
      drawn.set(now);
      if (moved) model->resized();
    };
    return Fill(clearColor).onAppear(record).onChange(now, record);
  });
  const Alignment sizedInner = firstSized ? end : start, otherInner = firstSized ? start : end;
  AnyView sized = (firstSized ? first : second)
                      .frame(sizedFrame)
                      .clipped()
                      .background(measure)
                      .overlay(grip, sizedInner)
                      .layoutPriority(1);
  AnyView other = (firstSized ? second : first).frame(otherFrame).clipped().overlay(shadow, otherInner).overlay(grip, otherInner);
  std::vector<AnyView> panes = firstSized ? std::vector<AnyView>{sized, other} : std::vector<AnyView>{other, sized};
  auto marker = std::make_shared<SplitViewMarker>();
  marker->model = model;
  const AnyView stack = horizontal ? HStack(std::move(panes), {.spacing = 0}) : VStack(std::move(panes), {.spacing = 0});
  return stack.background(HostedView(std::move(marker)).allowsHitTesting(false));
}

// GraphSplitView

GraphSplitView::GraphSplitView(ViewGraph& graph, NodeID marker, std::shared_ptr<SplitViewModel> model, SplitViewWindow& window)
    : graph_(graph), marker_(marker), model_(std::move(model)), window_(window) {}

const Node* GraphSplitView::stack() const {
  // The marker is the background of the stack that holds the panes.
  const Node* marker = graph_.node(marker_);
  if (!marker || !marker->parent) return nullptr;
  const Node* layer = marker->parent;
  if (layer->kind != NodeKind::background || layer->children.size() != 2 || layer->children[1].get() != marker) return nullptr;
  return layer->children[0].get();
}

bool GraphSplitView::isVertical() const { return model_->sideBySide; }

std::size_t GraphSplitView::paneCount() const {
  const Node* panes = stack();
  return panes ? panes->children.size() : 0;
}

Rect GraphSplitView::paneFrame(std::size_t index) const {
  const Node* panes = stack();
  return panes && index < panes->children.size() ? panes->children[index]->frame() : Rect{};
}

Rect GraphSplitView::bounds() const {
  const Node* panes = stack();
  return panes ? panes->frame() : Rect{};
}

void GraphSplitView::setPosition(double position, std::size_t divider) {
  const Node* panes = stack();
  if (!panes || divider != 0 || !model_->moveFirstTo) return;
  const Rect frame = panes->frame();
  const bool sideBySide = model_->sideBySide;
  model_->moveFirstTo(position - (sideBySide ? frame.minX() : frame.minY()), sideBySide ? frame.width : frame.height);
}

SplitViewHost::Hit GraphSplitView::hitTest(Point point) const {
  const Node* panes = stack();
  if (!panes || !panes->frame().contains(point)) return Hit::nothing;
  const auto hits = graph_.hitTest(point);
  if (hits.empty()) return Hit::nothing;
  // The innermost view under the point decides: this split view's grip, or something in a pane (a
  // grip of a split view inside a pane is that split view's).
  bool grip = false;
  for (const Node* node = hits.front(); node; node = node->parent) {
    if (node == panes) return grip ? Hit::splitView : Hit::pane;
    if (node->explicitID && *node->explicitID == gripIdentity) grip = true;
    if (node->kind == NodeKind::view && node->viewType && *node->viewType == typeid(SplitView)) grip = false;
  }
  // Something over the split view takes the pointer.
  return Hit::nothing;
}

void GraphSplitView::hideNonPaneSubviews() {
  if (model_->hideDivider) model_->hideDivider();
}

std::uint64_t GraphSplitView::addTrackingArea(Rect rect, std::weak_ptr<SplitViewTrackingOwner> owner) {
  const auto mouse = window_.mouseLocation();
  // An area made under the pointer does not report an entry: its owner asks where the pointer is.
  areas_[nextArea_] = Area{rect, boundary(), std::move(owner), mouse && rect.contains(*mouse)};
  return nextArea_++;
}

void GraphSplitView::removeTrackingArea(std::uint64_t token) { areas_.erase(token); }

double GraphSplitView::boundary() const {
  const Rect first = paneFrame(0);
  return model_->sideBySide ? first.maxX() : first.maxY();
}

std::shared_ptr<void> GraphSplitView::observeResize(std::function<void()> handler) { return model_->observe(std::move(handler)); }

void GraphSplitView::pointerMoved(std::optional<Point> location) {
  std::vector<std::uint64_t> tokens;
  for (const auto& [token, area] : areas_) tokens.push_back(token);
  // An owner may add or remove areas while it is told.
  for (const std::uint64_t token : tokens) {
    const auto found = areas_.find(token);
    if (found == areas_.end()) continue;
    // An area stays on the divider it was made for when the window moves that divider.
    Rect rect = found->second.rect;
    const double moved = boundary() - found->second.boundary;
    if (model_->sideBySide) rect.x += moved;
    else rect.y += moved;
    const bool inside = location && rect.contains(*location);
    const bool was = found->second.inside;
    found->second.inside = inside;
    const auto owner = found->second.owner.lock();
    if (!owner) continue;
    if (inside && !was) {
      owner->mouseEntered();
      owner->cursorUpdate();
    } else if (inside) {
      owner->mouseMoved();
    } else if (was) {
      owner->mouseExited();
    }
  }
}

// SplitDividerViewHost

// Where a divider's coordinator sits: its node's ancestors, of which every stack that a split
// view's marker lies behind is a split view.
class SplitDividerViewHost::Surroundings final : public SplitDividerSurroundings {
 public:
  Surroundings(ViewGraph& graph, NodeID node, std::weak_ptr<std::map<NodeID, std::shared_ptr<GraphSplitView>>> splitViews,
               SplitViewWindow& window)
      : graph_(graph), node_(node), splitViews_(std::move(splitViews)), window_(window) {}

  // A graph lives in a window of its back end; the coordinator joins it once its tree is laid out.
  bool hasWindow() const override { return joined; }
  bool joined = false;
  std::vector<Enclosing> enclosingSplitViews() const override {
    std::vector<Enclosing> out;
    const auto splitViews = splitViews_.lock();
    const Node* node = graph_.node(node_);
    if (!splitViews || !node) return out;
    const Node* pane = nullptr;
    const Node* below = node;
    for (const Node* above = node->parent; above; above = above->parent) {
      if (above->kind == NodeKind::background && above->children.size() == 2 && above->children[0].get() == below &&
          above->children[1]->kind == NodeKind::hosted) {
        if (const auto found = splitViews->find(above->children[1]->id); found != splitViews->end()) {
          std::optional<std::size_t> index;
          for (std::size_t i = 0; i < below->children.size(); ++i)
            if (below->children[i].get() == pane) index = i;
          out.push_back({found->second, index});
        }
      }
      pane = below;
      below = above;
    }
    return out;
  }
  bool isPrimaryButtonDown() const override { return window_.isPrimaryButtonDown(); }

 private:
  ViewGraph& graph_;
  NodeID node_;
  std::weak_ptr<std::map<NodeID, std::shared_ptr<GraphSplitView>>> splitViews_;
  SplitViewWindow& window_;
};

namespace {

// Every window a back end opens hosts its split views and their dividers.
[[maybe_unused]] const bool installedInWindows = [] {
  installWindowViewHostFactory(
      [](ViewGraph& graph, WindowPointer& pointer) -> std::unique_ptr<WindowViewHost> { return std::make_unique<SplitDividerViewHost>(graph, pointer); });
  return true;
}();

}  // namespace

SplitDividerViewHost::SplitDividerViewHost(ViewGraph& graph, SplitViewWindow& window)
    : graph_(graph), window_(window), splitViews_(std::make_shared<std::map<NodeID, std::shared_ptr<GraphSplitView>>>()) {}

SplitDividerViewHost::~SplitDividerViewHost() = default;

void SplitDividerViewHost::make(NodeID node, const NativeViewDescription& description, const std::shared_ptr<void>& coordinator) {
  const std::string kind = description.kind();
  if (kind == SplitView::kindName) {
    (*splitViews_)[node] = std::make_shared<GraphSplitView>(graph_, node, static_cast<const SplitViewMarker&>(description).model, window_);
  } else if (kind == SplitDividerHostedDescription::kindName) {
    auto& view = *static_cast<AppSplitDividerHoverCoordinatorView*>(coordinator.get());
    const auto surroundings = std::make_shared<Surroundings>(graph_, node, splitViews_, window_);
    static_cast<const SplitDividerHostedDescription&>(description).make(view, surroundings);
    // It joins the window once the tree it was made in is laid out, as a platform view does.
    platform::async::MainActor::post(
        [surroundings, weak = std::weak_ptr(std::static_pointer_cast<AppSplitDividerHoverCoordinatorView>(coordinator))] {
          const auto joining = weak.lock();
          if (!joining) return;
          surroundings->joined = true;
          joining->viewDidMoveToWindow(true);
        });
  } else if (next_) {
    next_->make(node, description, coordinator);
  }
}

void SplitDividerViewHost::update(NodeID node, const NativeViewDescription& description, const std::shared_ptr<void>& coordinator) {
  const std::string kind = description.kind();
  if (kind == SplitView::kindName) return;
  if (kind == SplitDividerHostedDescription::kindName) {
    static_cast<const SplitDividerHostedDescription&>(description).update(*static_cast<AppSplitDividerHoverCoordinatorView*>(coordinator.get()));
  } else if (next_) {
    next_->update(node, description, coordinator);
  }
}

void SplitDividerViewHost::dismantle(NodeID node, const NativeViewDescription& description, const std::shared_ptr<void>& coordinator) {
  const std::string kind = description.kind();
  if (kind == SplitView::kindName) {
    splitViews_->erase(node);
  } else if (kind == SplitDividerHostedDescription::kindName) {
    SplitDividerHostedDescription::dismantle(*static_cast<AppSplitDividerHoverCoordinatorView*>(coordinator.get()));
  } else if (next_) {
    next_->dismantle(node, description, coordinator);
  }
}

void SplitDividerViewHost::pointerMoved(std::optional<Point> location) {
  for (const auto& splitView : splitViews()) splitView->pointerMoved(location);
}

std::vector<std::shared_ptr<GraphSplitView>> SplitDividerViewHost::splitViews() const {
  std::vector<std::shared_ptr<GraphSplitView>> out;
  for (const auto& [node, splitView] : *splitViews_) out.push_back(splitView);
  return out;
}

}  // namespace kivo::kivo_ui
