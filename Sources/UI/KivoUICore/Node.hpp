#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/Font.hpp"
#include "KivoUICore/Paint.hpp"
#include "KivoUICore/Path.hpp"

namespace kivo::ui_core {

class ViewGraph;
struct Node;
using NodeID = std::uint64_t;

enum class NodeKind : std::uint8_t {
  view,      // a view of the program's own: its one child is its body
  group,     // children laid out by the parent as its own (conditional content, ForEach, lists)
  empty,
  text,
  symbol,
  image,
  shape,
  color,     // a colour or gradient that fills what it is offered
  material,  // a blurred backdrop that fills what it is offered
  spacer,
  textField,
  hosted,
  button,
  hstack,
  vstack,
  zstack,
  lazyVStack,
  lazyHStack,
  lazyVGrid,
  scroll,
  geometryReader,
  padding,
  frame,
  flexFrame,
  fixedSize,
  overlay,     // child 0 the content, child 1 the overlay
  background,  // child 0 the content, child 1 the background
  mask,        // child 0 the content, child 1 the mask
};
const char* toString(NodeKind kind);

// Text as a view shows it. A localised key arrives already looked up (localizedKeyText); the flag
// says the text came from a key.
struct TextSpec {
  std::string text;
  bool isLocalizedKey = false;
  Font font;
  Color color = blackColor;
  std::optional<int> lineLimit;
  TruncationMode truncationMode = TruncationMode::tail;
  bool selectable = false;
  HorizontalAlignment multilineAlignment = HorizontalAlignment::leading;
  // Cut at its line limit, the text may first shrink its font down to this share of its size.
  double minimumScaleFactor = 1;
  bool operator==(const TextSpec&) const = default;
};

struct SymbolSpec {
  std::string name;
  Font font;
  Color color = blackColor;
  bool operator==(const SymbolSpec&) const = default;
};

enum class ContentMode { fit, fill };

// A picture already decoded in memory: 8-bit RGBA rows, top to bottom, without padding.
struct ImageBitmap {
  std::size_t width = 0;
  std::size_t height = 0;
  std::vector<std::uint8_t> rgba;
  std::size_t byteCount() const { return rgba.size(); }
};

struct ImageSpec {
  std::string name;  // a path or resource name the back end loads, unless the bitmap is given
  std::shared_ptr<const ImageBitmap> bitmap;  // drawn as it is; equal when it is the same picture
  Size naturalSize;
  bool resizable = false;
  std::optional<ContentMode> contentMode;
  bool operator==(const ImageSpec&) const = default;
};

// How a shape's outline is stroked.
struct ShapeStroke {
  Paint paint;
  StrokeStyle style;
  bool inside = false;  // strokeBorder: the stroke lies within the bounds
  bool operator==(const ShapeStroke&) const = default;
};

struct ShapeSpec {
  ShapeOutline outline;
  std::optional<Paint> fill;
  // None for a shape that is not stroked. Kept apart, shared by the view and its node: few shapes
  // are stroked, and every node holds room for its payload's largest kind.
  std::shared_ptr<const ShapeStroke> stroke;
  // A drawn path in place of the outline, in the shape's own coordinates (PathShape).
  std::shared_ptr<const Path> path;
  bool operator==(const ShapeSpec& other) const {
    return outline == other.outline && fill == other.fill &&
           (stroke == other.stroke || (stroke && other.stroke && *stroke == *other.stroke)) &&
           (path == other.path || (path && other.path && *path == *other.path));
  }
};

struct MaterialSpec {
  BlurMaterial material = BlurMaterial::regular;
  ShapeOutline outline;
  // The scheme whose tint the glass takes (a theme's); none: the one the window draws in.
  std::optional<ColorScheme> scheme;
  bool operator==(const MaterialSpec&) const = default;
};

struct SpacerSpec {
  std::optional<double> minLength;
  bool operator==(const SpacerSpec&) const = default;
};

// A text field the back end edits with its own editor; the node holds only the binding. A secure
// field's text is never shown, dumped or exposed.
struct TextFieldSpec {
  std::string prompt;
  bool secure = false;
  bool multiline = false;
  Font font;
  Color color = blackColor;
  bool operator==(const TextFieldSpec&) const = default;
};

struct StackSpec {
  Axis axis = Axis::vertical;
  Alignment alignment;  // the cross-axis half counts for H and V stacks; both for a Z stack
  std::optional<double> spacing;
  bool operator==(const StackSpec&) const = default;
};

// A column of a lazy grid: a fixed width, a flexible one between bounds, or as many columns of at
// least `minimum` as fit.
struct GridItem {
  enum class Kind { fixed, flexible, adaptive };
  Kind kind = Kind::flexible;
  double minimum = 10;
  double maximum = infinity;
  bool operator==(const GridItem&) const = default;
  static GridItem fixed(double width) { return {Kind::fixed, width, width}; }
  static GridItem flexible(double minimum = 10, double maximum = infinity) { return {Kind::flexible, minimum, maximum}; }
  static GridItem adaptive(double minimum, double maximum = infinity) { return {Kind::adaptive, minimum, maximum}; }
};

struct GridSpec {
  std::vector<GridItem> columns;
  double spacing = 8;
  double rowSpacing = 8;
  HorizontalAlignment alignment = HorizontalAlignment::center;
  bool operator==(const GridSpec&) const = default;
};

struct ScrollSpec {
  Axes axes{false, true};
  bool showsIndicators = true;
  // Set: along its axes the view is as long as its content, up to this length and to what it is
  // offered (longer content scrolls); unset: it takes all it is offered.
  std::optional<double> fitsContentUpTo;
  bool operator==(const ScrollSpec&) const = default;
};

struct PaddingSpec {
  EdgeInsets insets;
  bool operator==(const PaddingSpec&) const = default;
};

struct FrameSpec {
  std::optional<double> width;
  std::optional<double> height;
  Alignment alignment;
  bool operator==(const FrameSpec&) const = default;
};

struct FixedSizeSpec {
  bool horizontal = true;
  bool vertical = true;
  bool operator==(const FixedSizeSpec&) const = default;
};

struct LayerSpec {
  Alignment alignment;  // of the overlay, background or mask over the content
  bool operator==(const LayerSpec&) const = default;
};

struct ButtonSpec {
  ButtonRole role = ButtonRole::none;
  bool operator==(const ButtonSpec&) const = default;
};

// The description of a native view the back end makes, updates and dismantles; the core keeps
// its coordinator for the node's lifetime.
class NativeViewDescription {
 public:
  virtual ~NativeViewDescription() = default;
  // Which native view this is, for the back end's factory.
  virtual std::string kind() const = 0;
  virtual std::shared_ptr<void> makeCoordinator() const { return nullptr; }
  virtual Size idealSize() const { return {}; }
};

struct HostedSpec {
  std::shared_ptr<const NativeViewDescription> description;
  bool operator==(const HostedSpec&) const = default;
};

using NodePayload = std::variant<std::monostate, TextSpec, SymbolSpec, ImageSpec, ShapeSpec, MaterialSpec, SpacerSpec,
                                 TextFieldSpec, StackSpec, GridSpec, ScrollSpec, PaddingSpec, FrameSpec, FlexibleFrame,
                                 FixedSizeSpec, LayerSpec, ButtonSpec, HostedSpec>;

// A drawing effect on a node and everything below it, in the order the modifiers were written.
struct Effect {
  enum class Kind { offset, opacity, scale, brightness, clip, shadow, blend, compositingGroup, blur };
  Kind kind = Kind::opacity;
  double x = 0;  // offset x, scale x, opacity, brightness, blur radius
  double y = 0;  // offset y, scale y; 1 for an opaque blur
  UnitPoint anchor = UnitPoint::center();
  ShapeOutline shape;
  ShadowStyle shadow;
  BlendMode blend = BlendMode::normal;
  bool operator==(const Effect&) const = default;
};

class RowSource;

// What a node reacts to. Reset at every evaluation of the node's view.
struct NodeHandlers {
  std::function<void(bool)> onHover;
  std::function<void(HoverPhase)> onContinuousHover;
  std::function<void()> onTap;
  int tapCount = 1;
  std::optional<DragGesture> drag;
  std::optional<MagnificationGesture> magnification;
  std::function<DragPayload()> dragPayload;  // a drag source's payload, asked when the drag begins
  std::function<bool(const DragPayload&, Point)> onDrop;
  std::optional<ShapeOutline> contentShape;
  bool allowsHitTesting = true;
  std::vector<MenuItem> contextMenu;
  std::string tooltip;
  std::optional<Cursor> cursor;
  std::optional<KeyboardShortcut> shortcut;
  std::function<void()> onSubmit;
  std::function<bool(const KeyEvent&)> onKeyPress;  // keys while focused, before submit and tab
  std::function<bool(Size)> onScrollWheel;           // scroll events over the view, before scroll views
  Binding<bool> focusBinding;
  bool focusable = false;
  std::function<void()> action;  // a button's action
  Binding<std::string> text;     // a text field's text
  std::function<AnyView(const AnyView& label, bool isPressed)> buttonStyle;
  AnyView buttonLabel;
  std::function<AnyView(Size)> geometryContent;  // a geometry reader's content
  std::vector<std::function<void()>> onAppear;
  std::vector<std::function<void()>> onDisappear;
  struct TaskEntry {
    AnyEquatable key;
    std::function<platform::async::Task<void>()> make;
  };
  std::vector<TaskEntry> tasks;
  struct ChangeEntry {
    AnyEquatable value;
    std::function<void()> action;
  };
  std::vector<ChangeEntry> onChange;
  struct Surface {
    bool sheet = false;
    Binding<bool> isPresented;
    AnyView content;
    Edge arrowEdge = Edge::top;
    std::function<void()> onDismiss;
    std::vector<MenuItem> menu;  // a menu's entries (then no content)
  };
  std::vector<Surface> surfaces;
  std::optional<std::optional<Identity>> scrollTarget;
  std::function<void(Point)> onScrollOffsetChange;  // a scroll view's
  UnitPoint scrollAnchor = UnitPoint::center();
  std::optional<std::optional<ColorScheme>> preferredColorScheme;
  // A lazy stack's or grid's rows: built only when they are visible.
  std::shared_ptr<const RowSource> rows;

  // From a pool of blocks of this size (see BlockPool.hpp): a page makes and drops thousands.
  static void* operator new(std::size_t size);
  static void operator delete(void* pointer, std::size_t size) noexcept;
};

// The rows of ForEach: how many, the identity of each, and its view (made when asked).
class RowSource {
 public:
  virtual ~RowSource() = default;
  virtual std::size_t count() const = 0;
  virtual Identity id(std::size_t index) const = 0;
  virtual AnyView view(std::size_t index) const = 0;
};

struct NodeMemory;

// One node of the retained tree the graph builds from views. Layout writes its frame, the display
// list and the accessibility tree read it; its identity (kind, view type, explicit id and place)
// decides whether it survives an evaluation with its state.
struct Node {
  // What a layout pass reads of every node comes first, together: a pass over a page of thousands
  // of nodes is bound by the memory it touches.
  NodeKind kind = NodeKind::empty;
  // Bookkeeping of the graph.
  bool needsEvaluation = false;
  bool layoutValid = false;
  bool appeared = false;
  bool removing = false;  // kept only for its removal transition
  bool placed = false;    // laid out at least once
  // Something the node places, or the node itself, is placed by where it lies in the window: a lazy
  // container (by the visible part), a scroll view or a geometry reader. A move of the node reaches
  // them; one of a node without any leaves everything below it as it is.
  bool placesByPosition = false;
  std::uint8_t sizeCacheCount = 0;  // of sizeCache below
  std::uint8_t sizeCacheNext = 0;
  // The axes of the proposal the cached sizes do not depend on (sizeIndependentOfWidth,
  // ...OfHeight): the node's size is the same whatever length is proposed there, so those lengths
  // are left out of the cache's keys and a box of fixed size answers every proposal from one entry.
  // Known while the cache holds an entry.
  std::uint8_t sizeIndependence = 0;
  static constexpr std::uint8_t sizeIndependentOfWidth = 1;
  static constexpr std::uint8_t sizeIndependentOfHeight = 2;
  // Layout results. The frame's origin is kept relative to that of the node that placed it, its
  // placer (an ancestor: a stack places the children of its groups as its own), and is in the
  // window's coordinates where there is none (the root; a node being removed keeps the frame it
  // had). So a subtree moved without changing size moves by its root's origin alone; frame() adds
  // the origins up from the root, to the same frames a placement in the window's coordinates gives.
  Node* placer = nullptr;
  Point originInPlacer;
  Size size;
  Node* parent = nullptr;

  std::vector<std::unique_ptr<Node>> children;
  // The visible part of the window at the last placement (a node that places others keeps it).
  Rect visibleWhenPlaced;
  NodeID id = 0;

  // Layout's cache of the sizes answered for recent proposals. Four: the keys leave out the lengths
  // a size does not depend on (a text's height, a fixed box's both), so a stack's probes of a child
  // mostly share an entry, and a 200-row settings page lays out in no more instructions than with
  // eight, on smaller nodes. A proposal's lengths are kept as doubles, an unspecified one as
  // unspecifiedLength (compared bit for bit), which halves an entry.
  struct CachedSize {
    double width = 0;
    double height = 0;
    Size size;
  };
  std::array<CachedSize, 4> sizeCache{};

  // Identity.
  const std::type_info* viewType = nullptr;
  std::optional<Identity> explicitID;
  AnyView view;  // the view value last evaluated here (view nodes)

  std::shared_ptr<const EnvironmentValues> environment;
  NodePayload payload;
  std::vector<Effect> effects;
  AccessibilityAttributes accessibility;
  // What taking a node down looks at of every node, together: its handlers and what it keeps
  // across evaluations (state slots, observations, running tasks, the rows a lazy container
  // measured, ...), made when first needed.
  std::unique_ptr<NodeHandlers> handlers;
  std::unique_ptr<NodeMemory> memory;
  std::unique_ptr<Transition> transition;  // made only for a view given one: few are
  double layoutPriority = 0;

  // More layout results.
  std::optional<double> firstBaseline;  // from the frame's top
  std::optional<double> lastBaseline;
  std::shared_ptr<const void> textLayout;  // the measurer's handle of a text node's shaped layout
  std::optional<double> textLayoutWidth;  // the width textLayout was shaped for
  double textScale = 1;                   // the share of its font's size textLayout was shaped at
  Point scrollOffset;  // a scroll view's content offset
  Size contentSize;    // a scroll view's content size

  std::size_t rowIndex = 0;  // the row of a lazy container's child

  template <class T>
  const T* payloadAs() const {
    return std::get_if<T>(&payload);
  }
  NodeHandlers& ensureHandlers() {
    if (!handlers) handlers = std::make_unique<NodeHandlers>();
    return *handlers;
  }
  const EnvironmentValues& env() const;

  // The frame in the window's coordinates (before drawing effects such as offset or scale); the
  // origin is found from the placers', a walk up to the root (walks down the tree keep the origins
  // of the way instead: WayDown).
  Point windowOrigin() const {
    if (!placer) return originInPlacer;
    const Point origin = placer->windowOrigin();
    return {origin.x + originInPlacer.x, origin.y + originInPlacer.y};
  }
  Rect frame() const {
    const Point origin = windowOrigin();
    return {origin.x, origin.y, size.width, size.height};
  }

  Node();
  ~Node();
  Node(const Node&) = delete;
  // From a pool of blocks of this size (see BlockPool.hpp): a page makes and drops thousands.
  static void* operator new(std::size_t size);
  static void operator delete(void* pointer, std::size_t size) noexcept;
  Node& operator=(const Node&) = delete;
};

}  // namespace kivo::ui_core
