/*
 * Turns view values into a lasting tree of nodes and keeps that tree current. State writes and
 * announced object changes mark nodes; update() builds a changed root, evaluates marked nodes from
 * the outermost in, then settles lifecycle work such as transitions, tasks and change actions.
 * Building goes through build(), which reuses a node when kind, view type and identity match and
 * retires it otherwise. layout() runs a due update first and flushes the lifecycle again for what
 * layout built, and tick() destroys removed nodes once their animation has ended.
 */
#include "KivoUICore/ViewGraph.hpp"

#include <algorithm>
#include <utility>

#include "KivoUICore/BlockPool.hpp"
#include "KivoUICore/GraphInternal.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::ui_core {

using detail::ModifiedBox;
using detail::PrimitiveBox;

Node::Node() = default;
Node::~Node() = default;

namespace {
// Blocks kept per thread: the nodes of a tree of a few thousand views (a long settings page, a
// column of a thousand rows of boxes: a box is a frame and its content, two nodes) with the handlers
// and memories of a few thousand, ≈10 MiB at most; a window going hands them back
// (releaseKeptBlocks).
template <class T, std::size_t Kept>
struct Pooled {
  using Blocks = detail::BlockPool<sizeof(T), Kept>;
  // Another size than T's goes to the global heap. give() applies the same test, so a block
  // returns to the allocator it came from.
  static void* take(std::size_t size) { return size == sizeof(T) ? Blocks::take() : ::operator new(size); }
  static void give(void* pointer, std::size_t size) noexcept {
    if (size == sizeof(T)) Blocks::give(pointer);
    else ::operator delete(pointer);
  }
};
using PooledNode = Pooled<Node, 8192>;
using PooledHandlers = Pooled<NodeHandlers, 2048>;
using PooledMemory = Pooled<NodeMemory, 2048>;
}  // namespace

void* Node::operator new(std::size_t size) { return PooledNode::take(size); }
void Node::operator delete(void* pointer, std::size_t size) noexcept { PooledNode::give(pointer, size); }
void* NodeHandlers::operator new(std::size_t size) { return PooledHandlers::take(size); }
void NodeHandlers::operator delete(void* pointer, std::size_t size) noexcept { PooledHandlers::give(pointer, size); }
void* NodeMemory::operator new(std::size_t size) { return PooledMemory::take(size); }
void NodeMemory::operator delete(void* pointer, std::size_t size) noexcept { PooledMemory::give(pointer, size); }

const EnvironmentValues& Node::env() const {
  static const EnvironmentValues defaults;
  return environment ? *environment : defaults;
}

// Plain fields and the number of keyed values are compared first, then entries are looked up by
// key, so their order does not matter: A=1, B=2 equals B=2, A=1.
bool EnvironmentValues::operator==(const EnvironmentValues& other) const {
  if (colorScheme != other.colorScheme || motionPreference != other.motionPreference ||
      systemReduceMotion != other.systemReduceMotion || isEnabled != other.isEnabled || font != other.font ||
      foregroundColor != other.foregroundColor || lineLimit != other.lineLimit ||
      truncationMode != other.truncationMode || multilineTextAlignment != other.multilineTextAlignment ||
      displayScale != other.displayScale || minimumScaleFactor != other.minimumScaleFactor || tint != other.tint ||
      keyed_.size() != other.keyed_.size())
    return false;
  for (const auto& entry : keyed_) {
    const auto match = std::find_if(other.keyed_.begin(), other.keyed_.end(),
                                    [&](const Entry& candidate) { return candidate.key == entry.key; });
    if (match == other.keyed_.end()) return false;
    if (!(match->value == entry.value)) return false;
  }
  return true;
}

namespace detail {

namespace {
// The link of the view whose body is running on this thread, if any.
thread_local const std::shared_ptr<NodeLink>* evaluating = nullptr;
}  // namespace

EvaluatingScope::EvaluatingScope(const std::shared_ptr<NodeLink>* link) : outer_(std::exchange(evaluating, link)) {}
EvaluatingScope::~EvaluatingScope() { evaluating = outer_; }

// Outside a body there is no reader to record, and the owning view is left out because
// invalidate() marks it anyway. The pass that looks for the reader also drops entries whose node
// is gone.
void StateCellBase::noteRead() const {
  if (!evaluating) return;
  const std::shared_ptr<NodeLink>& reader = *evaluating;
  if (owner.lock() == reader) return;
  bool known = false;
  std::erase_if(readers, [&](const std::weak_ptr<void>& entry) {
    const auto live = entry.lock();
    known = known || live == reader;
    return !live || !static_cast<NodeLink*>(live.get())->node;
  });
  if (!known) readers.push_back(reader);
}

// Marks the owner and the recorded readers through their links. destroy() sets a link's node to
// null, so a write through a binding that outlives its view stores the value and marks nothing.
void StateCellBase::invalidate() const {
  auto mark = [](const std::shared_ptr<void>& entry) {
    const auto link = std::static_pointer_cast<NodeLink>(entry);
    if (link && link->node) link->graph->impl().markNeedsEvaluation(*link->node);
  };
  mark(owner.lock());
  for (const auto& reader : readers) mark(reader.lock());
}

}  // namespace detail

// ---- ViewContext

const EnvironmentValues& ViewContext::environment() const { return node_.env(); }

// Hands out state cells by position: the first request of an evaluation gets slot 0, the second
// slot 1. evaluate() sets the counter back to 0 before the body runs. The type has to match too,
// because ViewContext::state casts the cell without a check.
std::shared_ptr<detail::StateCellBase> ViewContext::slot(
    const std::type_info& type, const std::function<std::shared_ptr<detail::StateCellBase>()>& make) {
  auto& memory = graph_.impl().memory(node_);
  const std::size_t index = memory.nextSlot++;
  if (index < memory.slots.size() && *memory.slotTypes[index] == type) return memory.slots[index];
  auto cell = make();
  cell->owner = memory.link;
  if (index < memory.slots.size()) {
    // The body asked for its state in another order: this slot starts again.
    memory.slots[index] = cell;
    memory.slotTypes[index] = &type;
  } else {
    memory.slots.push_back(cell);
    memory.slotTypes.push_back(&type);
  }
  return cell;
}

// Registers the node once per object address. evaluate() clears the seen marks before the body and
// afterwards drops observations that were not renewed, so leaving out the call ends the watching.
// A null object is ignored.
void ViewContext::observe(const std::shared_ptr<ObservableObject>& object) {
  if (!object) return;
  auto& memory = graph_.impl().memory(node_);
  for (auto& observation : memory.observations)
    if (observation.object == object.get()) {
      observation.seen = true;
      return;
    }
  std::weak_ptr<NodeLink> link = memory.link;
  auto handle = object->observeWillChange([link] {
    if (auto strong = link.lock(); strong && strong->node) strong->graph->impl().markNeedsEvaluation(*strong->node);
  });
  memory.observations.push_back({object.get(), std::move(handle), true});
}

// ---- building

NodeMemory& ViewGraph::Impl::memory(Node& node) {
  if (!node.memory) {
    node.memory = std::make_unique<NodeMemory>();
    node.memory->link = std::make_shared<NodeLink>(NodeLink{&graph, &node});
  }
  return *node.memory;
}

double ViewGraph::Impl::now() const { return graph.clock_ ? graph.clock_->now() : 0; }

// Sets the flag and puts the id in the dirty set; update() walks the set and skips ids whose flag
// was cleared meanwhile. Of several animated writes before an update, the last one's animation
// counts, and a later write without animation does not remove it.
void ViewGraph::Impl::markNeedsEvaluation(Node& node) {
  node.needsEvaluation = true;
  graph.dirty_.insert(node.id);
  if (const auto animation = currentTransactionAnimation()) {
    pendingAnimation = animation;
    hasPendingAnimation = true;
  }
  if (!graph.updateRequested_ && graph.needsUpdateHandler_) {
    // Raised before the call: a handler that runs update() at once lowers it again, and raising it
    // afterwards would suppress later requests.
    graph.updateRequested_ = true;
    graph.needsUpdateHandler_();
  }
}

namespace {
// Containers that build children while laid out.
bool buildsWhileLaidOut(const Node& node) {
  return node.kind == NodeKind::geometryReader || node.kind == NodeKind::lazyVStack || node.kind == NodeKind::lazyHStack ||
         node.kind == NodeKind::lazyVGrid;
}
}  // namespace

// Drops the node's measured sizes and placement, then those of its ancestors, as their sizes may
// depend on it. Stopping at a placed ancestor that is already invalid keeps many changes below one
// container cheap.
void ViewGraph::Impl::invalidateLayout(Node& node) {
  node.sizeCacheCount = 0;
  node.layoutValid = false;
  // Rows and geometry content built while laying out change nothing the running pass has not
  // seen; the container measures them again in the next one.
  if (inLayout && buildsWhileLaidOut(node)) return;
  for (Node* current = node.parent; current; current = current->parent) {
    // An invalid node that was placed has invalid ancestors already. One never placed (a group a
    // stack lays out as its own children, a view that was empty) says nothing of them: go on.
    if (!current->layoutValid && current->sizeCacheCount == 0 && current->placed) break;
    current->layoutValid = false;
    current->sizeCacheCount = 0;
    if (inLayout && buildsWhileLaidOut(*current)) break;
  }
}

// flushLifecycle() looks for tasks, change actions and scroll targets among the ids collected
// here, so this must run after a modifier has put its handlers on the node.
void ViewGraph::Impl::watch(Node& node) {
  const auto& h = node.handlers;
  if (h && (!h->tasks.empty() || !h->onChange.empty() || h->scrollTarget || h->focusBinding)) watched.insert(node.id);
}

// Keeps the node in the slot when kind, view type and explicit identity match and it is not being
// removed; it then retains its id, memory and layout caches. Otherwise the old node is retired and
// a new one starts with a fresh id and no memory, so state begins again. The caller updates a kept
// node's environment.
Node& ViewGraph::Impl::reuseOrCreate(std::unique_ptr<Node>& slot, Node* parent, NodeKind kind,
                                     const std::type_info* type, const std::optional<Identity>& id,
                                     const std::shared_ptr<const EnvironmentValues>& env, const Frame& frame) {
  if (slot && !slot->removing && slot->kind == kind && slot->viewType == type && slot->explicitID == id) {
    slot->parent = parent;
    return *slot;
  }
  if (slot) retire(std::move(slot), frame);
  slot = std::make_unique<Node>();
  Node& node = *slot;
  node.kind = kind;
  node.id = nextID++;
  node.parent = parent;
  node.viewType = type;
  node.explicitID = id;
  node.environment = env;
  node.needsEvaluation = true;
  nodes[node.id] = &node;
  created.push_back(node.id);
  if (parent) invalidateLayout(*parent);
  // This entry later lets flushLifecycle() play the insertion transition; a node created without
  // an animation appears at once.
  if (frame.animation) nodeLayoutAnimation[node.id] = *frame.animation;
  return node;
}

// Clears what modifiers set, because they are applied again after this; otherwise the values of a
// modifier that is gone would stay. In an animated build the old effects and colour are recorded
// first, for flushLifecycle() to animate from.
void ViewGraph::Impl::resetAttributes(Node& node, const Frame& frame) {
  if (frame.animation && (!node.effects.empty() || primaryColor(node)))
    effectSnapshots.push_back({node.id, node.effects, primaryColor(node), *frame.animation});
  node.effects.clear();
  // Most nodes have none set: their four empty strings are left alone rather than assigned again.
  if (!node.accessibility.isEmpty()) node.accessibility = {};
  node.transition.reset();
  node.layoutPriority = 0;
  if (node.handlers) {
    // The row source survives the reset because buildPrimitive() compares it with the new one to
    // see whether the container needs layout.
    auto rows = std::move(node.handlers->rows);
    *node.handlers = NodeHandlers{};
    node.handlers->rows = std::move(rows);
  }
  if (frame.animation) nodeLayoutAnimation[node.id] = *frame.animation;
}

// Peels modifiers off until a user view or a primitive is left, and makes the slot hold its node.
// Environment, identity and animation modifiers change what is passed down, attribute modifiers
// change the finished node, and wrapping ones add a node around the content.
void ViewGraph::Impl::build(std::unique_ptr<Node>& slot, Node* parent, const AnyView& view,
                            const std::shared_ptr<const EnvironmentValues>& env, const Frame& frame) {
  const auto* box = view.box().get();
  if (!box) {
    buildPrimitive(slot, parent, static_cast<const PrimitiveBox&>(*EmptyView().box()), env, frame);
    return;
  }
  switch (box->kind()) {
    case detail::BoxKind::modified: {
      const auto& modified = static_cast<const ModifiedBox&>(*box);
      switch (modified.mode) {
        case ModifiedBox::Mode::environment: {
          EnvironmentValues values = *env;
          modified.transform(values);
          // When the modifier changes nothing, the shared environment is passed on as it is, so
          // nodes below see the same pointer and need no comparison by value.
          if (values == *env) return build(slot, parent, modified.content, env, frame);
          return build(slot, parent, modified.content, std::make_shared<const EnvironmentValues>(std::move(values)), frame);
        }
        case ModifiedBox::Mode::identity: {
          Frame inner = frame;
          // The outer identity comes first: outer a and inner b give a, the separator, b.
          // explicitIdentity() joins them the same way, and the two must agree for reconcile() to
          // find the node again.
          inner.pendingID = frame.pendingID
                                ? Identity(frame.pendingID->description() + "\x1f" + modified.identity.description())
                                : modified.identity;
          return build(slot, parent, modified.content, env, inner);
        }
        case ModifiedBox::Mode::animation: {
          std::optional<AnyEquatable> previous;
          // The last value is read before building, since the node may be replaced below. A first
          // build finds none and keeps the animation passed from above, as does 2 followed by 2; 1
          // followed by 2 switches to this modifier's animation.
          if (slot && slot->memory) previous = slot->memory->implicitAnimationValue;
          Frame inner = frame;
          if (previous && !(*previous == modified.animationValue)) inner.animation = modified.animation;
          build(slot, parent, modified.content, env, inner);
          memory(*slot).implicitAnimationValue = modified.animationValue;
          return;
        }
        case ModifiedBox::Mode::attribute:
          // The content comes first because it decides which node the slot holds and clears that
          // node's attributes. Nested attribute modifiers therefore apply from the inside out.
          build(slot, parent, modified.content, env, frame);
          modified.apply(*slot);
          watch(*slot);
          return;
        case ModifiedBox::Mode::wrap: {
          Node& node = reuseOrCreate(slot, parent, modified.wrapKind, nullptr, frame.pendingID, env, frame);
          resetAttributes(node, frame);
          node.environment = env;
          if (node.payload != modified.wrapPayload) {
            node.payload = modified.wrapPayload;
            invalidateLayout(node);
          }
          // The wrapper's node has taken the pending identity, so the content gets none from
          // above.
          Frame inner{std::nullopt, frame.animation};
          const std::size_t count = modified.secondary ? 2 : 1;
          if (node.children.size() < count) node.children.resize(count);
          while (node.children.size() > count) {
            retire(std::move(node.children.back()), frame);
            node.children.pop_back();
          }
          build(node.children[0], &node, modified.content, env, inner);
          if (modified.secondary) build(node.children[1], &node, modified.secondary, env, inner);
          return;
        }
      }
      return;
    }
    case detail::BoxKind::user: {
      Node& node = reuseOrCreate(slot, parent, NodeKind::view, &box->type(), frame.pendingID, env, frame);
      resetAttributes(node, frame);
      const bool environmentChanged = node.environment != env && !(*node.environment == *env);
      node.environment = env;
      // An unmarked node with an equal view and environment skips its body. Marked nodes further
      // inside are then left for update() to evaluate.
      if (node.needsEvaluation || environmentChanged || !(node.view == view)) {
        node.view = view;
        evaluate(node, frame);
      }
      return;
    }
    case detail::BoxKind::primitive:
      buildPrimitive(slot, parent, static_cast<const PrimitiveBox&>(*box), env, frame);
      return;
  }
}

// Runs the body of the view stored in the node, which must be set beforehand, and builds the
// result as child 0. ViewContext relies on the slot counter and seen marks being put back first.
void ViewGraph::Impl::evaluate(Node& node, const Frame& frame) {
  auto& state = memory(node);
  state.nextSlot = 0;
  for (auto& observation : state.observations) observation.seen = false;
  ViewContext context(node, graph);
  const auto* box = static_cast<const detail::UserViewBoxBase*>(node.view.box().get());
  AnyView body;
  {
    // The scope covers the body alone: state read while the child nodes are built belongs to the
    // views evaluated there.
    const detail::EvaluatingScope reading(&state.link);
    body = box->evaluate(context);
  }
  std::erase_if(state.observations, [](const NodeMemory::Observation& o) { return !o.seen; });
  // Cleared before the content is built, so a mark set on this node while its children are built
  // stays for update()'s next round.
  node.needsEvaluation = false;
  graph.dirty_.erase(node.id);
  if (node.children.empty()) node.children.resize(1);
  build(node.children[0], &node, body, node.environment, Frame{std::nullopt, frame.animation});
}

namespace {

// The payload with what the environment decides for it (font, colour, line limit and truncation,
// line alignment); none for a payload it decides nothing of (a colour, a shape, ...), which is
// compared and stored as the view gives it.
std::optional<NodePayload> resolved(const NodePayload& payload, const EnvironmentValues& env) {
  if (const auto* given = std::get_if<TextSpec>(&payload)) {
    // A font or colour set in the environment replaces the text's, while the text's own line limit
    // goes before the environment's: limit 2 under a limit of 1 stays 2, and a text without one
    // gets 1.
    TextSpec text = *given;
    if (env.font) text.font = *env.font;
    if (env.foregroundColor) text.color = *env.foregroundColor;
    if (!text.lineLimit) text.lineLimit = env.lineLimit;
    text.truncationMode = env.truncationMode;
    if (env.multilineTextAlignment) text.multilineAlignment = *env.multilineTextAlignment;
    text.minimumScaleFactor = env.minimumScaleFactor;
    return NodePayload(std::move(text));
  }
  if (const auto* given = std::get_if<SymbolSpec>(&payload)) {
    SymbolSpec symbol = *given;
    if (env.font) symbol.font = *env.font;
    if (env.foregroundColor) symbol.color = *env.foregroundColor;
    return NodePayload(std::move(symbol));
  }
  if (const auto* given = std::get_if<TextFieldSpec>(&payload)) {
    TextFieldSpec field = *given;
    if (env.font) field.font = *env.font;
    if (env.foregroundColor) field.color = *env.foregroundColor;
    return NodePayload(std::move(field));
  }
  return std::nullopt;
}

const std::optional<Identity> noIdentity;

// The explicit identity the outermost modifiers give the view's node, if any: those inside a
// wrapping modifier (a frame, a padding, ...) name the wrapped content's node, not the wrapper's.
std::optional<Identity> explicitIdentity(const AnyView& view) {
  std::optional<Identity> id;
  for (const auto* box = view.box().get(); box && box->kind() == detail::BoxKind::modified;) {
    const auto& modified = static_cast<const ModifiedBox&>(*box);
    if (modified.mode == ModifiedBox::Mode::wrap) break;
    if (modified.mode == ModifiedBox::Mode::identity)
      id = id ? Identity(id->description() + "\x1f" + modified.identity.description()) : modified.identity;
    box = modified.content.box().get();
  }
  return id;
}

bool isLazy(NodeKind kind) {
  return kind == NodeKind::lazyVStack || kind == NodeKind::lazyHStack || kind == NodeKind::lazyVGrid;
}

// Whether two payloads of a node lay out alike: colours and paints are drawn, never measured, so a
// theme change that only re-colours a view keeps its layout.
bool laysOutAlike(const NodePayload& a, const NodePayload& b) {
  // Past this line std::get on b cannot throw, since it asks for the type that a holds.
  if (a.index() != b.index()) return false;
  // Compares copies of both with the paint taken out: the same text in red and in blue is equal, a
  // different string is not.
  auto sameBut = [](auto x, const auto& y, auto clear) {
    clear(x);
    auto z = y;
    clear(z);
    return x == z;
  };
  if (const auto* text = std::get_if<TextSpec>(&a))
    return sameBut(*text, std::get<TextSpec>(b), [](TextSpec& t) { t.color = {}; });
  if (const auto* symbol = std::get_if<SymbolSpec>(&a))
    return sameBut(*symbol, std::get<SymbolSpec>(b), [](SymbolSpec& t) { t.color = {}; });
  if (const auto* shape = std::get_if<ShapeSpec>(&a)) {
    // The paints aside: an unstroked shape lays out as one stroked in the default style.
    const auto& other = std::get<ShapeSpec>(b);
    static const ShapeStroke unstroked;
    const ShapeStroke& stroke = shape->stroke ? *shape->stroke : unstroked;
    const ShapeStroke& otherStroke = other.stroke ? *other.stroke : unstroked;
    return sameBut(*shape, other, [](ShapeSpec& t) { t.fill.reset(), t.stroke.reset(); }) &&
           stroke.style == otherStroke.style && stroke.inside == otherStroke.inside;
  }
  if (const auto* field = std::get_if<TextFieldSpec>(&a))
    return sameBut(*field, std::get<TextFieldSpec>(b), [](TextFieldSpec& t) { t.color = {}; });
  return a == b;
}

}  // namespace

// Brings the node up to date, then its children in the way its kind holds them: lazy containers
// refresh realised rows, buttons build a styled label, geometry readers wait for a size, the rest
// reconcile a list.
void ViewGraph::Impl::buildPrimitive(std::unique_ptr<Node>& slot, Node* parent, const PrimitiveBox& box,
                                     const std::shared_ptr<const EnvironmentValues>& env, const Frame& frame) {
  Node& node = reuseOrCreate(slot, parent, box.nodeKind, nullptr, frame.pendingID, env, frame);
  resetAttributes(node, frame);
  node.environment = env;
  std::optional<NodePayload> resolvedPayload = resolved(box.payload, *env);
  const NodePayload& payload = resolvedPayload ? *resolvedPayload : box.payload;
  if (node.payload != payload) {
    // Decided before the payload is overwritten, as it needs the old one.
    const bool relayout = !laysOutAlike(node.payload, payload);
    if (resolvedPayload) node.payload = std::move(*resolvedPayload);
    else node.payload = box.payload;
    if (relayout) {
      // A text shaped for its old content is shaped again even where its width stays the same.
      node.textLayout.reset();
      node.textLayoutWidth.reset();
      invalidateLayout(node);
    }
  }
  if (box.handlers) box.handlers(node.ensureHandlers());
  const Frame inner{std::nullopt, frame.animation};

  if (isLazy(node.kind)) {
    auto& handlers = node.ensureHandlers();
    const auto previous = handlers.rows;
    handlers.rows = box.rows;
    if (previous != box.rows) invalidateLayout(node);
    // Rows built so far follow the new source; those whose row moved or went are built again
    // when they are visible.
    for (std::size_t i = 0; i < node.children.size();) {
      auto& child = node.children[i];
      if (child->removing) {
        ++i;
        continue;
      }
      // A realised row stays when its index still yields its identity. If realised rows a, b, c
      // become b, c, the node of a finds b at 0, that of b finds c at 1 and that of c is past the
      // end: the three are retired, and realiseRow() builds rows on demand.
      if (box.rows && child->rowIndex < box.rows->count() && box.rows->id(child->rowIndex) == child->explicitID) {
        build(child, &node, box.rows->view(child->rowIndex), env, Frame{child->explicitID, frame.animation});
        ++i;
      } else {
        retire(std::move(child), frame);
        node.children.erase(node.children.begin() + std::ptrdiff_t(i));
      }
    }
    return;
  }

  if (node.kind == NodeKind::button) {
    // The handlers are read without a check, so a button's box must provide them. The pressed
    // state lives in the node's memory and so outlasts the build.
    const auto& handlers = *node.handlers;
    const bool pressed = node.memory && node.memory->pressed;
    AnyView label = handlers.buttonStyle ? handlers.buttonStyle(handlers.buttonLabel, pressed) : handlers.buttonLabel;
    if (node.children.empty()) node.children.resize(1);
    build(node.children[0], &node, label, env, inner);
    node.needsEvaluation = false;
    return;
  }

  if (node.kind == NodeKind::geometryReader) {
    // A reader has no content until buildGeometryContent() has stored a size; later builds renew
    // the content at that last size.
    if (node.memory && node.memory->geometrySize) buildGeometryContent(node, *node.memory->geometrySize);
    return;
  }

  // A leaf (a colour, a text, a spacer, ...) has no children to reconcile.
  if (!box.rows && !box.branch && box.children.empty() && node.children.empty()) return;

  // A stack's children are reconciled as the view holds them, unless some are missing; only rows
  // and branches give identities.
  if (!box.rows && !box.branch && std::ranges::none_of(box.children, [](const AnyView& child) { return !child; })) {
    reconcile(node, box.children, {}, env, inner);
    return;
  }
  std::vector<AnyView> views;
  std::vector<std::optional<Identity>> ids;
  if (box.rows) {
    const std::size_t count = box.rows->count();
    views.reserve(count);
    ids.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      views.push_back(box.rows->view(i));
      ids.emplace_back(box.rows->id(i));
    }
  } else if (box.branch) {
    views.push_back(box.children.empty() ? AnyView() : box.children[0]);
    // The two sides get different identities, so a flipped condition replaces the subtree even
    // where both sides are of one kind, and state does not carry over.
    ids.emplace_back(Identity(box.branchValue ? "if.then" : "if.else"));
  } else {
    views.reserve(box.children.size());
    for (const auto& child : box.children)
      if (child) views.push_back(child);
  }
  reconcile(node, views, ids, env, inner);
}

// Pairs new views with old children, builds the views in their order and retires what is left. A
// view with an identity looks for an old node with the same one; the others take unnamed old nodes
// in turn. When unnamed a, b become b alone, b is offered the first node and the second is
// retired.
void ViewGraph::Impl::reconcile(Node& parent, std::span<const AnyView> views,
                                std::span<const std::optional<Identity>> ids,
                                const std::shared_ptr<const EnvironmentValues>& env, const Frame& frame) {
  // Old children by identity (explicit ones) and in order (the others).
  std::vector<std::unique_ptr<Node>> old = std::move(parent.children);
  parent.children.clear();
  std::vector<std::unique_ptr<Node>> ghostsKept;
  std::unordered_map<std::size_t, std::vector<std::size_t>> byID;
  std::vector<std::size_t> positional;
  for (std::size_t i = 0; i < old.size(); ++i) {
    // Nodes playing their removal match nothing; they are set aside and go back to the end of the
    // list.
    if (old[i]->removing) {
      ghostsKept.push_back(std::move(old[i]));
      continue;
    }
    if (old[i]->explicitID) byID[old[i]->explicitID->hash()].push_back(i);
    else positional.push_back(i);
  }
  std::size_t nextPositional = 0;
  bool changedOrder = views.size() != old.size() - ghostsKept.size();
  parent.children.reserve(views.size() + ghostsKept.size());
  for (std::size_t i = 0; i < views.size(); ++i) {
    const std::optional<Identity>& given = ids.empty() ? noIdentity : ids[i];
    std::optional<Identity> id = given ? given : explicitIdentity(views[i]);
    std::unique_ptr<Node> slot;
    std::size_t from = old.size();
    if (id) {
      // Unequal identities can share a hash, so the identity is compared as well. A match leaves
      // the bucket: with two views of identity x and one old node, the first gets it and the
      // second gets a new node.
      auto found = byID.find(id->hash());
      if (found != byID.end()) {
        for (auto it = found->second.begin(); it != found->second.end(); ++it)
          if (old[*it] && old[*it]->explicitID == id) {
            from = *it;
            found->second.erase(it);
            break;
          }
      }
    } else if (nextPositional < positional.size()) {
      from = positional[nextPositional++];
    }
    if (from < old.size()) {
      slot = std::move(old[from]);
      if (from != i) changedOrder = true;
    }
    // A view's own .id() is applied while building it.
    const Frame childFrame{given, frame.animation};
    build(slot, &parent, views[i], env, childFrame);
    parent.children.push_back(std::move(slot));
  }
  for (auto& rest : old)
    if (rest) {
      changedOrder = true;
      retire(std::move(rest), frame);
    }
  for (auto& ghost : ghostsKept) parent.children.push_back(std::move(ghost));
  // Creating or retiring a child has already invalidated the parent; this also covers a pure
  // change of order.
  if (changedOrder) invalidateLayout(parent);
}

// Ends a node at once or lets it play its removal, which needs an animated update, a removal
// effect and a parent. A node that plays it keeps its memory until tick() finds the animation
// ended.
void ViewGraph::Impl::retire(std::unique_ptr<Node> node, const Frame& frame) {
  if (!node) return;
  const bool animated = frame.animation && node->transition && !node->transition->removal.isIdentity() && node->parent;
  if (animated) {
    TransitionEffect effect = node->transition->removal;
    // Where the motion preference rules out animations, moves and scales are dropped and a fade
    // may remain; with no effect left the node is destroyed right away.
    if (!node->env().effectiveMotionPreference().allowsAnimations()) {
      effect.moveEdge.reset();
      effect.scale.reset();
    }
    if (!effect.isIdentity()) {
      // The mark keeps reuseOrCreate() and reconcile() from pairing the node with a new view.
      node->removing = true;
      keepInWindow(*node);
      node->transition->removal = effect;
      animator.animate(node->id, AnimatedProperty::removal, 0, 1, *frame.animation, now());
      if (node->parent) invalidateLayout(*node->parent);
      // The parent is recorded by id because it may itself be destroyed before flushLifecycle()
      // attaches the ghost. Braces evaluate from left to right, so the id is read before the node
      // is moved away.
      ghosts.push_back({node->parent->id, std::move(node)});
      return;
    }
  }
  if (node->parent) invalidateLayout(*node->parent);
  destroy(std::move(node));
}

// Fixes a removed subtree at its place in the window: its nodes take their window origin as their
// own and give up their placer, so later layouts of the old container do not shift them.
void ViewGraph::Impl::keepInWindow(Node& removed) {
  // Parents first: each origin is found from its placer's before that is changed.
  std::vector<Node*> stack{&removed};
  while (!stack.empty()) {
    Node* node = stack.back();
    stack.pop_back();
    node->originInPlacer = node->windowOrigin();
    node->placer = nullptr;
    node->layoutValid = false;  // placed anew, relative to its placer again, should it be placed
    for (auto& child : node->children) stack.push_back(child.get());
  }
}

// The subtree is freed when the function returns, so the pointers gathered below hold throughout.
// Children are stacked in reverse to be visited in order: A with B and C gives A, B, C.
void ViewGraph::Impl::destroy(std::unique_ptr<Node> node) {
  // Disappear actions run first, parents before children, while every node still exists.
  std::vector<Node*> order;
  std::vector<Node*> stack{node.get()};
  while (!stack.empty()) {
    Node* current = stack.back();
    stack.pop_back();
    order.push_back(current);
    for (auto it = current->children.rbegin(); it != current->children.rend(); ++it) stack.push_back(it->get());
  }
  for (Node* current : order) {
    // A node destroyed before it appeared runs no disappear action. The list is copied first, as
    // an action may change the handlers.
    if (current->appeared && current->handlers)
      for (const auto& action : std::vector(current->handlers->onDisappear)) action();
    if (current->memory) {
      for (auto& task : current->memory->tasks) task.handle.cancel();
      current->memory->tasks.clear();
      current->memory->observations.clear();
      // From here on holders of the link see the node as gone; state writes and object changes
      // that come later mark nothing.
      current->memory->link->node = nullptr;
      // Matches the make() in flushLifecycle(): a native view that was not made is not dismantled.
      if (current->memory->hostedMade && graph.nativeHost_)
        if (const auto* hosted = current->payloadAs<HostedSpec>(); hosted && hosted->description)
          graph.nativeHost_->dismantle(current->id, *hosted->description, current->memory->coordinator);
    }
    nodes.erase(current->id);
    // The other indexes are mostly empty: a lookup in one would still hash the id for each node.
    if (!watched.empty()) watched.erase(current->id);
    if (!hostedNodes.empty()) hostedNodes.erase(current->id);
    if (!animator.empty()) animator.forget(current->id);
    if (!nodeLayoutAnimation.empty()) nodeLayoutAnimation.erase(current->id);
    if (graph.focused_ == current->id) graph.focused_ = 0;
    if (pressedNode == current->id) pressedNode = 0;
    if (!hovered.empty()) std::erase(hovered, current->id);
  }
}

// Carries out what a build left behind, in a fixed order: ghosts, changed effects, appearing
// nodes, tasks and change actions, native views. layout() passes false, so native views are not
// updated after a mere layout.
void ViewGraph::Impl::flushLifecycle(bool evaluated) {
  // Ghosts join their parents' children until their removal ends.
  for (auto& ghost : ghosts) {
    // A parent destroyed in the meantime cannot take its ghost back, so the ghost is destroyed
    // too.
    if (auto it = nodes.find(ghost.parent); it != nodes.end()) {
      ghost.node->parent = it->second;
      it->second->children.push_back(std::move(ghost.node));
    } else {
      destroy(std::move(ghost.node));
    }
  }
  ghosts.clear();

  // Colour and effect changes made in an animated transaction.
  const double time = now();
  for (const auto& snapshot : effectSnapshots) {
    const auto found = nodes.find(snapshot.node);
    if (found == nodes.end()) continue;
    const Node& node = *found->second;
    const bool motion = node.env().effectiveMotionPreference().allowsAnimations();
    const auto& now = node.effects;
    for (std::size_t i = 0; i < now.size() && i < snapshot.effects.size(); ++i) {
      const Effect& before = snapshot.effects[i];
      const Effect& after = now[i];
      // Effects pair up by index. Once the kinds differ the rest no longer corresponds: offset,
      // scale turning into scale, offset animates nothing.
      if (before.kind != after.kind) break;
      const bool movement = after.kind == Effect::Kind::offset || after.kind == Effect::Kind::scale;
      // Offsets and scales jump to their new value when motion is not wanted; other effects still
      // animate.
      if (movement && !motion) continue;
      if (before.x != after.x) animator.animate(node.id, AnimatedProperty::effect(i, 0), before.x, after.x, snapshot.animation, time);
      if (before.y != after.y) animator.animate(node.id, AnimatedProperty::effect(i, 1), before.y, after.y, snapshot.animation, time);
    }
    if (const auto color = primaryColor(node); color && snapshot.color && *color != *snapshot.color) {
      animator.animate(node.id, AnimatedProperty::red, snapshot.color->red, color->red, snapshot.animation, time);
      animator.animate(node.id, AnimatedProperty::green, snapshot.color->green, color->green, snapshot.animation, time);
      animator.animate(node.id, AnimatedProperty::blue, snapshot.color->blue, color->blue, snapshot.animation, time);
      animator.animate(node.id, AnimatedProperty::alpha, snapshot.color->opacity, color->opacity, snapshot.animation, time);
    }
  }
  effectSnapshots.clear();

  // Appear: insertion transitions, native views, appear actions, tasks; in tree order.
  std::vector<NodeID> appearing = std::move(created);
  // Nodes created by an action below go into the emptied list and wait for the next flush.
  created.clear();
  for (NodeID id : appearing) {
    const auto found = nodes.find(id);
    if (found == nodes.end()) continue;
    Node& node = *found->second;
    if (node.appeared) continue;
    node.appeared = true;
    if (const auto animation = nodeLayoutAnimation.find(id);
        animation != nodeLayoutAnimation.end() && node.transition && !node.transition->insertion.isIdentity()) {
      TransitionEffect effect = node.transition->insertion;
      if (!node.env().effectiveMotionPreference().allowsAnimations()) {
        effect.moveEdge.reset();
        effect.scale.reset();
      }
      node.transition->insertion = effect;
      if (!effect.isIdentity()) animator.animate(id, AnimatedProperty::insertion, 0, 1, animation->second, time);
    }
    // The coordinator is stored before the native view is made, and the same one goes to update()
    // and dismantle() later.
    if (const auto* hosted = node.payloadAs<HostedSpec>(); hosted && hosted->description && graph.nativeHost_) {
      auto& state = memory(node);
      state.coordinator = hosted->description->makeCoordinator();
      graph.nativeHost_->make(id, *hosted->description, state.coordinator);
      state.hostedMade = true;
      hostedNodes.insert(id);
    }
    if (node.handlers) {
      // Actions run from a copy and the id is looked up after each one, because an action may
      // destroy the node. Ids come from a counter, so a new node does not take over an old id.
      for (const auto& action : std::vector(node.handlers->onAppear)) {
        action();
        if (!nodes.contains(id)) break;
      }
    }
  }

  // Tasks keyed by a value, and change actions, of every appeared node that has them; a new
  // scroll target places its scroll view again.
  for (auto it = watched.begin(); it != watched.end();) {
    const auto found = nodes.find(*it);
    // Tasks still held in memory count as a reason to stay even when the handlers list none, so
    // that the block further down can cancel them and shrink the list.
    const bool keep = found != nodes.end() && found->second->handlers &&
                      (!found->second->handlers->tasks.empty() || !found->second->handlers->onChange.empty() ||
                       found->second->handlers->scrollTarget || found->second->handlers->focusBinding ||
                       (found->second->memory && !found->second->memory->tasks.empty()));
    if (!keep) {
      if (found != nodes.end() && found->second->memory)
        for (auto& task : found->second->memory->tasks) task.handle.cancel();
      if (found != nodes.end() && found->second->memory) found->second->memory->tasks.clear();
      it = watched.erase(it);
      continue;
    }
    ++it;
    Node& node = *found->second;
    if (!node.appeared) continue;
    auto& handlers = *node.handlers;
    if (handlers.scrollTarget && (!node.memory || node.memory->lastScrollTarget != handlers.scrollTarget))
      for (Node* n = &node; n; n = n->parent) n->placed = false;
    if (!handlers.tasks.empty() || (node.memory && !node.memory->tasks.empty())) {
      auto& state = memory(node);
      // Tasks pair up by index and restart when the key changes. With running keys a, b, c and new
      // keys a, x, the first goes on, b is cancelled and x started in its place, and c is
      // cancelled and dropped by the resize.
      for (std::size_t i = 0; i < std::max(handlers.tasks.size(), state.tasks.size()); ++i) {
        if (i >= handlers.tasks.size()) {
          state.tasks[i].handle.cancel();
          continue;
        }
        if (i < state.tasks.size() && state.tasks[i].key == handlers.tasks[i].key) continue;
        if (i < state.tasks.size()) state.tasks[i].handle.cancel();
        // The task's own copy of the function: a coroutine lambda's captures live in it.
        auto handle = platform::async::spawn(std::function(handlers.tasks[i].make));
        if (i < state.tasks.size()) state.tasks[i] = {handlers.tasks[i].key, std::move(handle)};
        else state.tasks.push_back({handlers.tasks[i].key, std::move(handle)});
      }
      state.tasks.resize(handlers.tasks.size());
    }
    if (!handlers.onChange.empty()) {
      auto& state = memory(node);
      std::vector<std::function<void()>> actions;
      // Values are compared by index with those of the last flush, so a node seen for the first
      // time runs no action.
      for (std::size_t i = 0; i < handlers.onChange.size(); ++i)
        if (i < state.changeValues.size() && !(state.changeValues[i] == handlers.onChange[i].value))
          actions.push_back(handlers.onChange[i].action);
      // Stored before the actions run, so a flush set off by an action does not see the same
      // change again.
      state.changeValues.clear();
      for (const auto& entry : handlers.onChange) state.changeValues.push_back(entry.value);
      for (const auto& action : actions) action();
    }
  }

  // Hosted views hear of every evaluation.
  if (evaluated && graph.nativeHost_)
    for (NodeID id : hostedNodes)
      if (const auto found = nodes.find(id); found != nodes.end() && found->second->memory && found->second->memory->hostedMade)
        if (const auto* hosted = found->second->payloadAs<HostedSpec>(); hosted && hosted->description)
          graph.nativeHost_->update(id, *hosted->description, found->second->memory->coordinator);
}

// ---- lazy rows and geometry readers

Node* ViewGraph::Impl::realiseRow(Node& container, std::size_t index) {
  // Returns the row's node, building it if needed, or null when there is no row source or the
  // index is past its end.
  const auto& rows = container.handlers ? container.handlers->rows : nullptr;
  if (!rows || index >= rows->count()) return nullptr;
  // Realised rows stand in index order with ghosts after them, and the search relies on that. With
  // rows 3, 4, 6 and index 5 it stops at 6, and the new row goes before it.
  auto position = std::lower_bound(container.children.begin(), container.children.end(), index,
                                   [](const std::unique_ptr<Node>& child, std::size_t i) {
                                     return !child->removing && child->rowIndex < i;
                                   });
  if (position != container.children.end() && !(*position)->removing && (*position)->rowIndex == index)
    return position->get();
  std::unique_ptr<Node> slot;
  // Building must leave container.children alone, since position is used again afterwards.
  build(slot, &container, rows->view(index), container.environment, Frame{rows->id(index), std::nullopt});
  slot->rowIndex = index;
  Node* row = slot.get();
  container.children.insert(position, std::move(slot));
  return row;
}

// Both ends are kept: for 10 to 20, row 9 goes while 10 and 20 stay. No removal transition plays,
// and a row built again later starts with fresh state.
void ViewGraph::Impl::releaseRowsOutside(Node& container, std::size_t first, std::size_t last) {
  for (std::size_t i = 0; i < container.children.size();) {
    auto& child = container.children[i];
    if (!child->removing && (child->rowIndex < first || child->rowIndex > last)) {
      destroy(std::move(child));
      container.children.erase(container.children.begin() + std::ptrdiff_t(i));
    } else {
      ++i;
    }
  }
}

// The size is stored even without content; buildPrimitive() uses it to renew the content before
// the next layout.
void ViewGraph::Impl::buildGeometryContent(Node& reader, Size size) {
  auto& state = memory(reader);
  state.geometrySize = size;
  if (!reader.handlers || !reader.handlers->geometryContent) return;
  if (reader.children.empty()) reader.children.resize(1);
  build(reader.children[0], &reader, reader.handlers->geometryContent(size), reader.environment, Frame{});
}

// ---- the graph

ViewGraph::ViewGraph(AnyView root, EnvironmentValues environment)
    : impl_(std::make_unique<Impl>(*this)),
      rootView_(std::move(root)),
      environment_(std::make_shared<const EnvironmentValues>(std::move(environment))),
      measurer_(std::make_shared<FixedMetricsTextMeasurer>()) {}

// The root goes through destroy() while the rest of the graph still exists, so disappear actions
// run, tasks are cancelled and native views dismantled.
ViewGraph::~ViewGraph() {
  if (root_) impl_->destroy(std::move(root_));
}

void ViewGraph::setRoot(AnyView root) {
  rootView_ = std::move(root);
  rootChanged_ = true;
  if (const auto animation = currentTransactionAnimation()) {
    impl_->pendingAnimation = animation;
    impl_->hasPendingAnimation = true;
  }
}

void ViewGraph::setEnvironment(EnvironmentValues environment) {
  if (environment == *environment_) return;
  environment_ = std::make_shared<const EnvironmentValues>(std::move(environment));
  rootChanged_ = true;
}

// Sizes and shaped texts came from the old measurer, so they are dropped in the whole tree. A root
// not yet built is null, which the loop skips.
void ViewGraph::setTextMeasurer(std::shared_ptr<const TextMeasurer> measurer) {
  measurer_ = std::move(measurer);
  std::vector<Node*> stack{root_.get()};
  while (!stack.empty()) {
    Node* node = stack.back();
    stack.pop_back();
    if (!node) continue;
    node->layoutValid = false;
    node->sizeCacheCount = 0;
    node->textLayout.reset();
    node->textLayoutWidth.reset();
    for (auto& child : node->children) stack.push_back(child.get());
  }
}

// The pending animation is taken and cleared at the start, so one set during this update is kept
// for the next. layoutAnimation holds on to it until layout() is done.
void ViewGraph::update() {
  updateRequested_ = false;
  const std::optional<Animation> animation = impl_->hasPendingAnimation ? impl_->pendingAnimation : std::nullopt;
  impl_->hasPendingAnimation = false;
  impl_->pendingAnimation.reset();
  impl_->layoutAnimation = animation;
  const Impl::Frame frame{std::nullopt, animation};
  if (rootChanged_ || !root_) {
    rootChanged_ = false;
    impl_->build(root_, nullptr, rootView_, environment_, frame);
  }
  // What is still marked: the outermost first, so an inner view evaluated with it is done. Each
  // round orders the marked nodes by depth once; what an evaluation marks anew waits for the next.
  std::vector<std::pair<std::size_t, NodeID>> round;
  while (!dirty_.empty()) {
    round.clear();
    for (auto it = dirty_.begin(); it != dirty_.end();) {
      Node* candidate = node(*it);
      if (!candidate || !candidate->needsEvaluation) {
        it = dirty_.erase(it);
        continue;
      }
      std::size_t depth = 0;
      for (Node* p = candidate->parent; p; p = p->parent) ++depth;
      round.emplace_back(depth, *it);
      ++it;
    }
    if (round.empty()) break;
    // Pairs sort by depth, then id. If a view at depth 1 and one below it at depth 3 are marked,
    // the outer goes first; when that evaluates the inner too, the check below skips it.
    std::sort(round.begin(), round.end());
    for (const auto& [depth, id] : round) {
      // Looked up again because an evaluation earlier in the round may have destroyed the node.
      Node* outermost = node(id);
      if (!outermost || !outermost->needsEvaluation) {
        dirty_.erase(id);
        continue;
      }
      if (outermost->kind == NodeKind::view) {
        // The modifiers written around the view belong to its parent's evaluation and stay.
        impl_->evaluate(*outermost, frame);
      } else if (outermost->kind == NodeKind::button) {
        dirty_.erase(outermost->id);
        outermost->needsEvaluation = false;
        const auto& handlers = *outermost->handlers;
        const bool pressed = outermost->memory && outermost->memory->pressed;
        AnyView label = handlers.buttonStyle ? handlers.buttonStyle(handlers.buttonLabel, pressed) : handlers.buttonLabel;
        if (outermost->children.empty()) outermost->children.resize(1);
        impl_->build(outermost->children[0], outermost, label, outermost->environment, Impl::Frame{std::nullopt, frame.animation});
      } else {
        // Other kinds have nothing to evaluate, but the mark has to go or the outer loop would not
        // end.
        dirty_.erase(outermost->id);
        outermost->needsEvaluation = false;
      }
    }
  }
  impl_->flushLifecycle();
  // Focus follows the focus bindings.
  for (NodeID id : std::vector(impl_->watched.begin(), impl_->watched.end())) {
    Node* n = node(id);
    if (!n || !n->handlers || !n->handlers->focusBinding) continue;
    // A binding that is true pulls the focus to its node; one that is false takes it away from
    // that node if focused.
    const bool wanted = n->handlers->focusBinding.get();
    if (wanted && focused_ != id) focus(id);
    else if (!wanted && focused_ == id) focused_ = 0;
  }
}

Node* ViewGraph::node(NodeID id) const {
  const auto found = impl_->nodes.find(id);
  return found == impl_->nodes.end() ? nullptr : found->second;
}

namespace {
// Goes depth first, a parent before its children, so the first match in tree order wins. Nodes
// playing their removal are in the child lists and can match as well.
template <class Predicate>
Node* findFirst(Node* node, const Predicate& predicate) {
  if (!node) return nullptr;
  if (predicate(*node)) return node;
  for (auto& child : node->children)
    if (Node* found = findFirst(child.get(), predicate)) return found;
  return nullptr;
}
}  // namespace

Node* ViewGraph::findByIdentifier(const std::string& identifier) const {
  return findFirst(root_.get(), [&](const Node& n) { return n.accessibility.identifier == identifier; });
}

Node* ViewGraph::findByIdentity(const Identity& identity) const {
  return findFirst(root_.get(), [&](const Node& n) { return n.explicitID == identity; });
}

// The layout animations count for one layout and are cleared after it. The second flush lets rows
// and geometry content built during layout appear. Scroll reports run from a list taken out
// beforehand, so one added by an action waits.
void ViewGraph::layout(Size size) {
  if (needsUpdate()) update();
  size_ = size;
  layoutTree(*impl_, *root_, size, *measurer_);
  impl_->layoutAnimation.reset();
  impl_->nodeLayoutAnimation.clear();
  impl_->flushLifecycle(false);
  for (NodeID id : std::exchange(impl_->pendingScrollReports, {}))
    if (Node* scroll = node(id)) impl_->reportScrollOffset(*scroll);
}

// Returns whether the handler was told. The offset is stored before the call, so a nested call
// with the same offset ends early; the action is copied, as running it may replace the handlers.
bool ViewGraph::Impl::reportScrollOffset(Node& scroll) {
  if (!scroll.handlers || !scroll.handlers->onScrollOffsetChange) return false;
  auto& state = memory(scroll);
  if (state.reportedScrollOffset == scroll.scrollOffset) return false;
  state.reportedScrollOffset = scroll.scrollOffset;
  const auto action = scroll.handlers->onScrollOffsetChange;
  action(scroll.scrollOffset);
  return true;
}

// Advances the animations and destroys the nodes whose ids come back as ended. Returns whether
// something still animates and more ticks are needed.
bool ViewGraph::tick() {
  const auto ended = impl_->animator.tick(impl_->now());
  for (NodeID id : ended) {
    Node* ghost = node(id);
    if (!ghost || !ghost->parent) continue;
    auto& siblings = ghost->parent->children;
    for (auto it = siblings.begin(); it != siblings.end(); ++it)
      if (it->get() == ghost) {
        // Taken out of the child list before destroy(), so disappear actions see a parent that no
        // longer holds the node.
        auto owned = std::move(*it);
        siblings.erase(it);
        impl_->destroy(std::move(owned));
        break;
      }
  }
  return !impl_->animator.empty();
}

bool ViewGraph::isAnimating() const { return !impl_->animator.empty(); }

// The first view in tree order that sets a preference decides, so an outer one goes before those
// inside it. A preference set to none ends the search too and yields none.
std::optional<ColorScheme> ViewGraph::preferredColorScheme() const {
  const Node* found = findFirst(root_.get(), [](const Node& n) { return n.handlers && n.handlers->preferredColorScheme; });
  return found ? *found->handlers->preferredColorScheme : std::nullopt;
}

}  // namespace kivo::ui_core
