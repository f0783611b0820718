#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "KivoUICore/Accessibility.hpp"
#include "KivoUICore/AnimationClock.hpp"
#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/DisplayList.hpp"
#include "KivoUICore/Node.hpp"
#include "KivoUICore/TextMeasurer.hpp"

namespace kivo::ui_core {

// A popover, sheet or menu a view presents; the back end shows it in a popup window of its own
// (with a graph of its own for the content) anchored to `anchor`, and calls dismiss() when the user
// closes it.
struct PresentedSurface {
  enum class Kind { popover, sheet, menu };
  Kind kind = Kind::popover;
  NodeID node = 0;
  Rect anchor;
  Edge arrowEdge = Edge::top;
  AnyView content;
  std::vector<MenuItem> items;  // a menu's entries
  std::function<void()> dismiss;
};

// Where a popover goes: its body beside the anchor on the side its arrow points from, the arrow's
// tip on the anchor's edge. It moves to the other side when its own has no room, and along the
// edge to stay inside `bounds` (the arrow stays at the anchor). All in the anchor's coordinates.
struct PopoverPlacement {
  Rect frame;     // the whole surface, arrow included
  Rect body;      // the rounded body that holds the content
  Rect content;   // the content, inside the body's padding
  Edge arrowEdge = Edge::top;  // the body's edge the arrow sits on
  Point arrowTip;
  bool operator==(const PopoverPlacement&) const = default;
};
inline constexpr double popoverArrowLength = 9;
inline constexpr double popoverArrowWidth = 18;
inline constexpr double popoverPadding = 12;
inline constexpr double popoverCornerRadius = 10;
PopoverPlacement placePopover(const Rect& anchor, Size content, Edge arrowEdge, const Rect& bounds);

// How long the pointer rests over a view with a tooltip before it shows.
inline constexpr double tooltipDelaySeconds = 0.7;

// The ring drawn inside a button that Tab has focused.
inline constexpr Color focusRingColor{0.04, 0.48, 1.0, 0.7};

// The back end's side of hosted native views: made when the node appears, updated after each
// evaluation, dismantled when it goes. The coordinator lives as long as the node.
class NativeViewHost {
 public:
  virtual ~NativeViewHost() = default;
  virtual void make(NodeID node, const NativeViewDescription& description, const std::shared_ptr<void>& coordinator) = 0;
  virtual void update(NodeID node, const NativeViewDescription& description, const std::shared_ptr<void>& coordinator) = 0;
  virtual void dismantle(NodeID node, const NativeViewDescription& description, const std::shared_ptr<void>& coordinator) = 0;
};

enum class PointerButton { primary, secondary };

// The retained tree of one root view, and everything the back end drives through it:
//   update()       evaluates the views whose state, observed objects, inputs or environment changed;
//   layout(size)   the one layout pass (the parent proposes, the child chooses, the parent places);
//   displayList()  what to paint, with the damage since the last frame;
//   pointer, key and scroll events, popup surfaces, the accessibility tree and animation ticks.
// Main actor only.
class ViewGraph {
 public:
  explicit ViewGraph(AnyView root, EnvironmentValues environment = {});
  ~ViewGraph();
  ViewGraph(const ViewGraph&) = delete;
  ViewGraph& operator=(const ViewGraph&) = delete;

  void setRoot(AnyView root);
  void setEnvironment(EnvironmentValues environment);
  const EnvironmentValues& environment() const { return *environment_; }
  void setTextMeasurer(std::shared_ptr<const TextMeasurer> measurer);
  void setNativeViewHost(NativeViewHost* host) { nativeHost_ = host; }
  // Called (once until the next update) when something needs evaluation; the host posts update().
  void setNeedsUpdateHandler(std::function<void()> handler) { needsUpdateHandler_ = std::move(handler); }
  void setClock(std::shared_ptr<AnimationClock> clock) { clock_ = std::move(clock); }

  // Evaluation: builds the tree on first use; later only what changed. Runs appear actions,
  // onChange actions and task starts afterwards, disappear actions before a node is destroyed.
  void update();
  bool needsUpdate() const { return rootChanged_ || !dirty_.empty(); }

  // Layout of the whole tree in `size` (updates first when needed).
  void layout(Size size);
  Size size() const { return size_; }

  const Node& root() const { return *root_; }
  Node* node(NodeID id) const;
  // The first node (in tree order) whose accessibility identifier is `identifier`.
  Node* findByIdentifier(const std::string& identifier) const;
  // The first node whose explicit identity is `identity`.
  Node* findByIdentity(const Identity& identity) const;

  // Pointer and keyboard, in root coordinates. Each answers whether something took the event.
  bool pointerMoved(Point location);
  void pointerExited();
  bool pointerPressed(Point location, PointerButton button = PointerButton::primary);
  bool pointerDragged(Point location);
  bool pointerReleased(Point location);
  // After pointerDragged: once the pressed drag source has moved past dragMinimumDistance, its
  // payload; the press ends there (no click follows) and the back end runs the drag session.
  std::optional<DragPayload> beginDrag();
  // Whether a view under `location` takes drops, and dropping `payload` there (answers whether the
  // view took it).
  bool acceptsDrop(Point location) const;
  bool drop(Point location, const DragPayload& payload);
  bool keyPressed(const KeyEvent& event);
  // Whether the focused view takes keys and text of its own (onKeyPress), so the back end turns
  // its input method on for it.
  bool focusedTakesKeys() const;
  // Scrolls the innermost scroll view under `location` by `delta` (clamped to its content).
  bool scrolled(Point location, Size delta);
  // A pinch at `location` whose factor since it began is `magnification`: the innermost view under
  // the pinch's first report that takes pinches follows it once the factor has moved its minimum
  // from 1; magnificationEnded ends the pinch. Each answers whether a view took it.
  bool magnificationChanged(Point location, double magnification);
  bool magnificationEnded(double magnification);
  // The nodes under `location`, innermost first (hit shapes, clips and allowsHitTesting apply).
  std::vector<const Node*> hitTest(Point location) const;
  std::optional<std::vector<MenuItem>> contextMenu(Point location) const;
  std::optional<std::string> tooltip(Point location) const;
  Cursor cursor(Point location) const;
  // Runs the action of a button or tap target as a click would (an assistive technology's press,
  // a keyboard shortcut); answers false when the node has none or is disabled.
  bool activate(NodeID id);
  const Node* focusedNode() const { return node(focused_); }
  void focus(NodeID id);
  // Focuses the next control Tab stops at (the previous one `backwards`), scrolled into sight;
  // false when there is none.
  bool moveFocus(bool backwards = false);
  // The text a field's editor hands over (the back end edits; the core writes the binding).
  void setText(NodeID field, std::string text);

  std::vector<PresentedSurface> presentedSurfaces() const;
  // The colour scheme the views ask the window for (the outermost request), if any.
  std::optional<ColorScheme> preferredColorScheme() const;

  // Animation: advances to the clock's time; answers whether animations still run (the host keeps
  // ticking and repainting while they do).
  bool tick();
  bool isAnimating() const;

  // The accessibility tree of the laid-out views.
  AccessibilityElement accessibilityTree() const;
  // What to paint, at the presentation values of running animations.
  DisplayList displayList() const;

  // A text dump of the tree for tests and logs: kinds, identities, frames and payloads (never a
  // secure field's text).
  std::string dump() const;

  // Used by the build and layout passes and by state cells.
  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  friend struct Impl;
  std::unique_ptr<Impl> impl_;
  AnyView rootView_;
  std::shared_ptr<const EnvironmentValues> environment_;
  std::unique_ptr<Node> root_;
  std::shared_ptr<const TextMeasurer> measurer_;
  std::shared_ptr<AnimationClock> clock_;
  NativeViewHost* nativeHost_ = nullptr;
  std::function<void()> needsUpdateHandler_;
  std::unordered_set<NodeID> dirty_;
  bool rootChanged_ = true;
  bool updateRequested_ = false;
  Size size_;
  NodeID focused_ = 0;
  // The pinch under way: the view that takes it (0: none yet), and whether it has been recognised.
  NodeID magnifying_ = 0;
  bool magnificationBegan_ = false;
  bool magnificationRecognised_ = false;
};

}  // namespace kivo::ui_core
