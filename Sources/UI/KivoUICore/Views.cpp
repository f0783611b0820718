/*
 * Builds the core's primitive views. The functions choose a node kind and payload, put them in a
 * box from the pool, add children, rows or handlers where the kind has them, and close the box
 * into an AnyView. Nothing is laid out or drawn here: the boxes only describe what the view graph
 * is to make. A box is changed only between primitive() and finish(). Callbacks and bindings
 * travel in a handlers function that fills a NodeHandlers when called, not in the payload.
 */
#include "KivoUICore/Views.hpp"

#include <algorithm>

#include "KivoUICore/BlockPool.hpp"
#include "KivoUICore/GraphInternal.hpp"
#include "KivoUICore/LocalizedKeys.hpp"

namespace kivo::ui_core {
namespace {

using detail::PrimitiveBox;

// The box comes back mutable so that the caller can still add children, rows, a branch or
// handlers. Kinds without settings leave the payload at its default.
std::shared_ptr<PrimitiveBox> primitive(NodeKind kind, NodePayload payload = {}) {
  // From a pool, as modifier boxes: a body makes primitives by the dozen and drops them once built.
  auto box = std::allocate_shared<PrimitiveBox>(detail::PoolAllocator<PrimitiveBox, 4096>{});
  box->nodeKind = kind;
  box->payload = std::move(payload);
  return box;
}

// Moves the box into a pointer to const, which ends the building: the caller has given up its
// mutable pointer, so a finished view is not changed through it.
AnyView finish(std::shared_ptr<PrimitiveBox> box) { return AnyView(std::shared_ptr<const detail::ViewBox>(std::move(box))); }

// A primitive that carries rows, as ForEach makes, is unwrapped: the container takes the row
// source itself and can ask for single rows. Any other non-empty view becomes the one child, and
// an empty one leaves the container with neither.
AnyView lazy(NodeKind kind, NodePayload payload, const AnyView& forEach) {
  auto box = primitive(kind, std::move(payload));
  if (const auto* rows = dynamic_cast<const PrimitiveBox*>(forEach.box().get()); rows && rows->rows)
    box->rows = rows->rows;
  else if (forEach)
    box->children = {forEach};
  return finish(std::move(box));
}

}  // namespace

AnyView EmptyView() {
  // Built once and shared, so repeated empty views cost no further box.
  static const AnyView empty = finish(primitive(NodeKind::empty));
  return empty;
}

AnyView Text(std::string verbatim) { return finish(primitive(NodeKind::text, TextSpec{std::move(verbatim)})); }

AnyView LocalizedText(std::string key) {
  // The spec takes the text found for the key, not the key; the flag records where it came from.
  TextSpec spec{localizedKeyText(key)};
  spec.isLocalizedKey = true;
  return finish(primitive(NodeKind::text, std::move(spec)));
}

AnyView SelectableText(std::string verbatim) {
  TextSpec spec{std::move(verbatim)};
  spec.selectable = true;
  return finish(primitive(NodeKind::text, std::move(spec)));
}

AnyView Symbol(std::string name) { return finish(primitive(NodeKind::symbol, SymbolSpec{std::move(name)})); }

AnyView Image(std::string name, Size naturalSize, bool resizable, std::optional<ContentMode> mode) {
  return finish(primitive(NodeKind::image, ImageSpec{std::move(name), nullptr, naturalSize, resizable, mode}));
}

AnyView Image(std::shared_ptr<const ImageBitmap> bitmap, bool resizable, std::optional<ContentMode> mode) {
  // Read before the next line moves the bitmap away. A bitmap of 200 by 100 pixels gets a natural
  // size of 200 by 100, and a null one gets the default Size.
  const Size natural = bitmap ? Size{double(bitmap->width), double(bitmap->height)} : Size{};
  return finish(primitive(NodeKind::image, ImageSpec{{}, std::move(bitmap), natural, resizable, mode}));
}

namespace {
// A stroke's style is drawn only with its paint: an outline without one is not stroked.
std::shared_ptr<const ShapeStroke> strokeOf(std::optional<Paint> paint, StrokeStyle style, bool inside) {
  // Null stands for no stroke, so the style and the inside flag are dropped along with the missing
  // paint.
  if (!paint) return nullptr;
  return std::make_shared<const ShapeStroke>(ShapeStroke{std::move(*paint), std::move(style), inside});
}
}  // namespace

AnyView Shape(ShapeOutline outline, std::optional<Paint> fill, std::optional<Paint> stroke, StrokeStyle strokeStyle,
              bool strokeInside) {
  return finish(primitive(NodeKind::shape, ShapeSpec{outline, std::move(fill),
                                                     strokeOf(std::move(stroke), std::move(strokeStyle), strokeInside)}));
}

AnyView PathShape(Path path, std::optional<Paint> fill, std::optional<Paint> stroke, StrokeStyle strokeStyle) {
  // The spec is built around an outline, so a rectangle fills that place and the path is added
  // after. The stroke is never marked as inside here, unlike Shape, which lets the caller choose.
  ShapeSpec spec{ShapeOutline::rectangle(), std::move(fill), strokeOf(std::move(stroke), std::move(strokeStyle), false)};
  spec.path = std::make_shared<const Path>(std::move(path));
  return finish(primitive(NodeKind::shape, std::move(spec)));
}

AnyView Fill(Paint paint) {
  return finish(primitive(NodeKind::color, ShapeSpec{ShapeOutline::rectangle(), std::move(paint)}));
}

AnyView Material(BlurMaterial material, ShapeOutline outline, std::optional<ColorScheme> scheme) {
  return finish(primitive(NodeKind::material, MaterialSpec{material, outline, scheme}));
}

AnyView Spacer(std::optional<double> minLength) { return finish(primitive(NodeKind::spacer, SpacerSpec{minLength})); }

AnyView HStack(std::vector<AnyView> children, HStackOptions options) {
  // StackSpec holds an alignment for both axes, but the options give only the one across the
  // stack; the other is filled with center. An unset spacing is passed on as unset. VStack does
  // the same with the axes swapped.
  auto box = primitive(NodeKind::hstack, StackSpec{Axis::horizontal, {HorizontalAlignment::center, options.alignment}, options.spacing});
  box->children = std::move(children);
  return finish(std::move(box));
}

AnyView VStack(std::vector<AnyView> children, VStackOptions options) {
  auto box = primitive(NodeKind::vstack, StackSpec{Axis::vertical, {options.alignment, VerticalAlignment::center}, options.spacing});
  box->children = std::move(children);
  return finish(std::move(box));
}

AnyView ZStack(std::vector<AnyView> children, Alignment alignment) {
  auto box = primitive(NodeKind::zstack, StackSpec{Axis::vertical, alignment, std::nullopt});
  box->children = std::move(children);
  return finish(std::move(box));
}

AnyView Group(std::vector<AnyView> children) {
  auto box = primitive(NodeKind::group);
  box->children = std::move(children);
  return finish(std::move(box));
}

// Both views are already made when this is called, but only the chosen one is kept. The group
// records that it is a branch and which way it went, because its single child alone would not tell
// the two apart.
AnyView If(bool condition, AnyView then, AnyView otherwise) {
  auto box = primitive(NodeKind::group);
  box->branch = true;
  box->branchValue = condition;
  box->children = {condition ? std::move(then) : std::move(otherwise)};
  return finish(std::move(box));
}

AnyView ForEach(std::shared_ptr<const RowSource> rows) {
  auto box = primitive(NodeKind::group);
  box->rows = std::move(rows);
  return finish(std::move(box));
}

AnyView LazyVStack(AnyView forEach, VStackOptions options) {
  return lazy(NodeKind::lazyVStack, StackSpec{Axis::vertical, {options.alignment, VerticalAlignment::center}, options.spacing},
              forEach);
}

AnyView LazyHStack(AnyView forEach, HStackOptions options) {
  return lazy(NodeKind::lazyHStack, StackSpec{Axis::horizontal, {HorizontalAlignment::center, options.alignment}, options.spacing},
              forEach);
}

AnyView LazyVGrid(std::vector<GridItem> columns, AnyView forEach, double spacing, HorizontalAlignment alignment) {
  // The one spacing fills both spacing places of the GridSpec, so 12 gives 12 and 12.
  return lazy(NodeKind::lazyVGrid, GridSpec{std::move(columns), spacing, spacing, alignment}, forEach);
}

AnyView ScrollView(AnyView content, Axes axes, bool showsIndicators) {
  auto box = primitive(NodeKind::scroll, ScrollSpec{axes, showsIndicators});
  box->children = {std::move(content)};
  return finish(std::move(box));
}

AnyView FittingScrollView(AnyView content, double maximumLength, Axes axes, bool showsIndicators) {
  // A negative limit becomes 0, as does NaN, since std::max keeps its first argument when the
  // comparison is false. Infinity passes through and means no limit.
  auto box = primitive(NodeKind::scroll, ScrollSpec{axes, showsIndicators, std::max(0.0, maximumLength)});
  box->children = {std::move(content)};
  return finish(std::move(box));
}

AnyView GeometryReader(std::function<AnyView(Size)> content) {
  auto box = primitive(NodeKind::geometryReader);
  // The handlers function copies what it captured and does not move it out, so it can be called
  // again with the same result. Button and field() follow the same rule.
  box->handlers = [content = std::move(content)](NodeHandlers& handlers) { handlers.geometryContent = content; };
  return finish(std::move(box));
}

AnyView Button(AnyView label, std::function<void()> action, ButtonRole role,
               std::function<AnyView(const AnyView&, bool)> style) {
  auto box = primitive(NodeKind::button, ButtonSpec{role});
  // The label goes to the handlers beside the style, not into the box's children, since the style
  // is a function of the label and the pressed state.
  box->handlers = [label = std::move(label), action = std::move(action), style = std::move(style)](NodeHandlers& handlers) {
    handlers.action = action;
    handlers.buttonLabel = label;
    handlers.buttonStyle = style;
  };
  return finish(std::move(box));
}

namespace {
// A view with a body, because the menu needs state of its own: whether it is open. That starts as
// false, the button's action flips it, and the menu gets a binding to the same state, so both
// sides read and write one value.
struct MenuButton {
  AnyView label;
  std::vector<MenuItem> items;
  AnyView body(ViewContext& context) const {
    auto open = context.state(false);
    return Button(label, [open] { open.set(!open.get()); }).menu(open.binding(), items);
  }
};
}  // namespace

AnyView Menu(AnyView label, std::vector<MenuItem> items) { return MenuButton{std::move(label), std::move(items)}; }

namespace {
// The common maker of both kinds of field. The payload holds only the prompt and the two flags;
// the text is reached through the binding in the handlers. SecureField always asks for a single
// line.
AnyView field(std::string prompt, Binding<std::string> text, bool secure, bool multiline) {
  TextFieldSpec spec;
  spec.prompt = std::move(prompt);
  spec.secure = secure;
  spec.multiline = multiline;
  auto box = primitive(NodeKind::textField, std::move(spec));
  box->handlers = [text = std::move(text)](NodeHandlers& handlers) {
    handlers.text = text;
    handlers.focusable = true;
  };
  return finish(std::move(box));
}
}  // namespace

AnyView TextField(std::string prompt, Binding<std::string> text, bool multiline) {
  return field(std::move(prompt), std::move(text), false, multiline);
}

AnyView SecureField(std::string prompt, Binding<std::string> text) {
  return field(std::move(prompt), std::move(text), true, false);
}

AnyView HostedView(std::shared_ptr<const NativeViewDescription> description) {
  return finish(primitive(NodeKind::hosted, HostedSpec{std::move(description)}));
}

}  // namespace kivo::ui_core
