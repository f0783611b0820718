#pragma once

// The graph's private parts, shared by its source files (views, build, layout, events, drawing).

#include <functional>
#include <memory>
#include <memory_resource>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "KivoUICore/Animator.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/ViewGraph.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Observation/ObservationHandle.hpp"

namespace kivo::ui_core {

namespace detail {

// A primitive view: the node it becomes, with its children.
class PrimitiveBox final : public ViewBox {
 public:
  BoxKind kind() const override { return BoxKind::primitive; }
  const std::type_info& type() const override { return typeid(PrimitiveBox); }
  const void* value() const override { return this; }
  bool equals(const ViewBox& other) const override { return static_cast<const ViewBox*>(this) == &other; }

  NodeKind nodeKind = NodeKind::empty;
  NodePayload payload;
  std::vector<AnyView> children;
  std::shared_ptr<const RowSource> rows;  // ForEach and the lazy containers
  bool branch = false;                    // If: children[0] is the chosen branch
  bool branchValue = false;
  std::function<void(NodeHandlers&)> handlers;  // a button's action, a field's binding, ...
};

// A view with one modifier applied.
class ModifiedBox final : public ViewBox {
 public:
  enum class Mode { wrap, attribute, environment, identity, animation };

  BoxKind kind() const override { return BoxKind::modified; }
  const std::type_info& type() const override { return typeid(ModifiedBox); }
  const void* value() const override { return this; }
  bool equals(const ViewBox& other) const override { return static_cast<const ViewBox*>(this) == &other; }

  Mode mode = Mode::attribute;
  AnyView content;
  // wrap: a layout node around the content (and a secondary view: overlay, background, mask).
  NodeKind wrapKind = NodeKind::padding;
  NodePayload wrapPayload;
  AnyView secondary;
  // attribute: applied to the node the content became.
  std::function<void(Node&)> apply;
  // environment: applied to the content's environment.
  std::function<void(EnvironmentValues&)> transform;
  Identity identity;
  std::optional<Animation> animation;
  AnyEquatable animationValue;
};

}  // namespace detail

// The link state cells and observations hold to their node; cut when the node is destroyed, so a
// late write only stores.
struct NodeLink {
  ViewGraph* graph = nullptr;
  Node* node = nullptr;
};

namespace detail {
// While it lives, state read on this thread is read by the view of `link`.
class EvaluatingScope {
 public:
  explicit EvaluatingScope(const std::shared_ptr<NodeLink>* link);
  ~EvaluatingScope();
  EvaluatingScope(const EvaluatingScope&) = delete;
  EvaluatingScope& operator=(const EvaluatingScope&) = delete;

 private:
  const std::shared_ptr<NodeLink>* outer_;
};
}  // namespace detail

struct NodeMemory {
  std::shared_ptr<NodeLink> link;
  std::vector<std::shared_ptr<detail::StateCellBase>> slots;
  std::vector<const std::type_info*> slotTypes;
  std::size_t nextSlot = 0;
  struct Observation {
    const ObservableObject* object = nullptr;
    std::shared_ptr<platform::observation::ObservationHandle> handle;
    bool seen = false;
  };
  std::vector<Observation> observations;
  struct RunningTask {
    AnyEquatable key;
    platform::async::TaskHandle<void> handle;
  };
  std::vector<RunningTask> tasks;
  std::vector<AnyEquatable> changeValues;
  std::optional<AnyEquatable> implicitAnimationValue;
  bool pressed = false;
  // A lazy container's row lengths along its axis (NaN: not measured yet).
  std::vector<double> rowLengths;
  std::optional<Size> geometrySize;
  std::shared_ptr<void> coordinator;
  bool hostedMade = false;
  std::optional<std::optional<Identity>> lastScrollTarget;
  std::optional<Point> reportedScrollOffset;  // the offset last told to onScrollOffsetChange
  bool scrollPending = false;

  static void* operator new(std::size_t size);
  static void operator delete(void* pointer, std::size_t size) noexcept;
};

struct ViewGraph::Impl {
  explicit Impl(ViewGraph& graph) : graph(graph) {}

  ViewGraph& graph;
  NodeID nextID = 1;
  std::size_t lastDisplayListSize = 0;  // items of the last display list, to reserve the next
  // The index of live nodes, its entries from a pool of the graph's own: a page adds and drops
  // thousands at a time.
  std::pmr::unsynchronized_pool_resource nodeIndexMemory;
  std::pmr::unordered_map<NodeID, Node*> nodes{&nodeIndexMemory};

  // Build.
  struct Frame {
    std::optional<Identity> pendingID;
    std::optional<Animation> animation;  // the transaction in force for the subtree
  };
  void build(std::unique_ptr<Node>& slot, Node* parent, const AnyView& view,
             const std::shared_ptr<const EnvironmentValues>& env, const Frame& frame);
  void buildPrimitive(std::unique_ptr<Node>& slot, Node* parent, const detail::PrimitiveBox& box,
                      const std::shared_ptr<const EnvironmentValues>& env, const Frame& frame);
  // `ids`: the identity each of the views is given, or empty where none is.
  void reconcile(Node& parent, std::span<const AnyView> views, std::span<const std::optional<Identity>> ids,
                 const std::shared_ptr<const EnvironmentValues>& env, const Frame& frame);
  void evaluate(Node& node, const Frame& frame);
  Node& reuseOrCreate(std::unique_ptr<Node>& slot, Node* parent, NodeKind kind, const std::type_info* type,
                      const std::optional<Identity>& id, const std::shared_ptr<const EnvironmentValues>& env,
                      const Frame& frame);
  void resetAttributes(Node& node, const Frame& frame);
  void retire(std::unique_ptr<Node> node, const Frame& frame);
  // A node being removed stays where it was in the window while the rest may move: its frames and
  // those below it are kept in the window's coordinates from then on.
  void keepInWindow(Node& removed);
  void destroy(std::unique_ptr<Node> node);
  void markNeedsEvaluation(Node& node);
  void invalidateLayout(Node& node);
  // Remembers nodes whose tasks, change actions, scroll targets or focus bindings need a look
  // after each update.
  void watch(Node& node);
  std::unordered_set<NodeID> watched;
  std::unordered_set<NodeID> hostedNodes;
  bool inLayout = false;
  NodeMemory& memory(Node& node);

  // Lifecycle after an update or a layout that realised rows.
  // `evaluated`: after an update (hosted views hear of it), not after a layout that built rows.
  void flushLifecycle(bool evaluated = true);
  // Tells a scroll view's offset to its onScrollOffsetChange when it differs from the last told;
  // answers whether it did.
  bool reportScrollOffset(Node& scroll);
  // Scroll views whose offset layout changed, told once the layout is done.
  std::vector<NodeID> pendingScrollReports;
  std::vector<NodeID> created;
  std::vector<NodeID> withTasks;
  struct GhostEntry {
    NodeID parent;
    std::unique_ptr<Node> node;
  };
  std::vector<GhostEntry> ghosts;
  struct EffectSnapshot {
    NodeID node;
    std::vector<Effect> effects;
    std::optional<Color> color;
    Animation animation;
  };
  std::vector<EffectSnapshot> effectSnapshots;
  std::optional<Animation> pendingAnimation;  // of the state changes since the last update
  bool hasPendingAnimation = false;
  std::optional<Animation> layoutAnimation;  // frames that change in the next layout animate so
  std::unordered_map<NodeID, Animation> nodeLayoutAnimation;

  // Lazy containers and geometry readers, built while laying out.
  Node* realiseRow(Node& container, std::size_t index);
  void releaseRowsOutside(Node& container, std::size_t first, std::size_t last);
  void buildGeometryContent(Node& reader, Size size);

  Animator animator;
  double now() const;

  // Events.
  std::vector<NodeID> hovered;
  NodeID pressedNode = 0;
  // An enclosing simultaneous drag the press also drives, and whether it has begun.
  NodeID simultaneousDragNode = 0;
  bool simultaneousDragging = false;
  Point pressLocation;
  bool dragging = false;
  bool dragSourceReady = false;  // the pressed drag source has moved far enough
};

// The colour a primitive node paints with, for colour animation.
std::optional<Color> primaryColor(const Node& node);
// Whether a node draws anything itself (hit testing counts only those, and hit shapes).
bool drawsContent(const Node& node);
// Whether the keyboard presses the node once Tab has focused it (Space, Return), and it shows the
// focus ring then: a button or tap target whose own views take no keys or text.
bool pressedByKeys(const Node& node);
// Children laid out as the node's own: groups (and views whose body is a group) spread out.
void collectLayoutChildren(const Node& node, std::vector<Node*>& out);

void layoutTree(ViewGraph::Impl& impl, Node& root, Size size, const TextMeasurer& measurer);

}  // namespace kivo::ui_core

namespace kivo::ui_core {

// The mask a secure field shows wherever its text would be (its length is not told).
inline constexpr const char* secureTextMask = "••••••••";

// A walk's way down from the root to the node it is at, each node on it with its origin in the
// window (kept on the walk's stack), so that a node's frame comes from its placer's origin, an
// ancestor on the way, instead of a walk up to the root for each.
struct WayDown {
  const Node* node = nullptr;
  Point origin;
  const WayDown* up = nullptr;

  // The way to `node`, a child of the node `up` leads to (none for the root).
  static WayDown to(const Node& node, const WayDown* up) {
    Point origin = node.originInPlacer;
    if (node.placer) {
      const WayDown* way = up;
      while (way && way->node != node.placer) way = way->up;
      const Point from = way ? way->origin : node.placer->windowOrigin();
      origin = {from.x + node.originInPlacer.x, from.y + node.originInPlacer.y};
    }
    return {&node, origin, up};
  }
  // The node's frame, as node->frame() gives it.
  Rect frame() const { return {origin.x, origin.y, node->size.width, node->size.height}; }
};

// A node as it is shown at `now`: its frame and drawing-effect values at their animated
// presentation values, and the offset, scale and fade of a running transition.
struct Presentation {
  Rect frame;
  Transform transition;  // in root coordinates, around the node
  double transitionOpacity = 1;
};
// `frame`: the node's laid-out frame, as node.frame() gives it.
Presentation present(const Node& node, const Rect& frame, const Animator& animator, double now);
inline Presentation present(const Node& node, const Animator& animator, double now) {
  return present(node, node.frame(), animator, now);
}
double presentedEffect(const Node& node, std::size_t index, int component, const Animator& animator, double now);
// The effect transform (offsets, scales) of the node laid out at `frame`.
Transform effectsTransform(const Node& node, const Rect& frame, const Animator& animator, double now);

}  // namespace kivo::ui_core
