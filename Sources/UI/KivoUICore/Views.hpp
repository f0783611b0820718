#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/Node.hpp"

namespace kivo::ui_core {

// The core's primitive views. Each returns an AnyView, so modifiers chain:
//   VStack({Text("Title").font(Font::system(TextStyle::headline)), Spacer()}, {.spacing = 4}).padding(8)

AnyView EmptyView();
AnyView Text(std::string verbatim);
// A key of the application's string table, shown as its text there (localizedKeyText: the key
// itself without a translation or without an installed table).
AnyView LocalizedText(std::string key);
// Text the user can select and copy.
AnyView SelectableText(std::string verbatim);
// A symbol of the platform's set, by its name ("magnifyingglass"); sized by the font.
AnyView Symbol(std::string name);
AnyView Image(std::string name, Size naturalSize, bool resizable = false, std::optional<ContentMode> mode = {});
// A decoded picture, its pixels its natural size (none: an empty picture).
AnyView Image(std::shared_ptr<const ImageBitmap> bitmap, bool resizable = false, std::optional<ContentMode> mode = {});

// Shapes fill what they are offered.
AnyView Shape(ShapeOutline outline, std::optional<Paint> fill, std::optional<Paint> stroke = {},
              StrokeStyle strokeStyle = {}, bool strokeInside = false);
inline AnyView Rectangle(Paint fill) { return Shape(ShapeOutline::rectangle(), std::move(fill)); }
inline AnyView Circle(Paint fill) { return Shape(ShapeOutline::circle(), std::move(fill)); }
inline AnyView Capsule(Paint fill) { return Shape(ShapeOutline::capsule(), std::move(fill)); }
inline AnyView RoundedRectangle(double radius, Paint fill) {
  return Shape(ShapeOutline::roundedRectangle(radius), std::move(fill));
}
// A path filled and/or stroked; it fills what it is offered and draws in its frame's coordinates
// (the path may reach outside the frame).
AnyView PathShape(Path path, std::optional<Paint> fill, std::optional<Paint> stroke = {}, StrokeStyle strokeStyle = {});
// The stroke of a shape's outline within its bounds.
inline AnyView StrokeBorder(ShapeOutline outline, Paint stroke, StrokeStyle style = {}) {
  return Shape(outline, std::nullopt, std::move(stroke), style, true);
}
// A colour or gradient filling what it is offered.
AnyView Fill(Paint paint);
inline AnyView ColorView(Color color) { return Fill(color); }
// A blurred backdrop in the given outline, tinted for `scheme` (none: the window's).
AnyView Material(BlurMaterial material, ShapeOutline outline = ShapeOutline::rectangle(),
                 std::optional<ColorScheme> scheme = std::nullopt);

// Takes the free length of its stack's axis (at least minLength; 8 when unset).
AnyView Spacer(std::optional<double> minLength = std::nullopt);

struct HStackOptions {
  VerticalAlignment alignment = VerticalAlignment::center;
  std::optional<double> spacing;
};
struct VStackOptions {
  HorizontalAlignment alignment = HorizontalAlignment::center;
  std::optional<double> spacing;
};
// Empty views in a list of children are skipped.
AnyView HStack(std::vector<AnyView> children, HStackOptions options = {});
AnyView VStack(std::vector<AnyView> children, VStackOptions options = {});
AnyView ZStack(std::vector<AnyView> children, Alignment alignment = {});
// Children laid out by the parent as if they were its own.
AnyView Group(std::vector<AnyView> children);
// The first view when the condition holds, else the second: two identities, so state does not
// pass from one branch to the other.
AnyView If(bool condition, AnyView then, AnyView otherwise = {});

// Rows made from a collection, one identity per row (its id).
AnyView ForEach(std::shared_ptr<const RowSource> rows);
template <class Item, class IdOf, class RowOf>
AnyView ForEach(std::vector<Item> items, IdOf idOf, RowOf rowOf) {
  struct Rows final : RowSource {
    Rows(std::vector<Item> items, IdOf idOf, RowOf rowOf)
        : items(std::move(items)), idOf(std::move(idOf)), rowOf(std::move(rowOf)) {}
    std::size_t count() const override { return items.size(); }
    Identity id(std::size_t index) const override { return Identity(idOf(items[index])); }
    AnyView view(std::size_t index) const override { return AnyView(rowOf(items[index])); }
    std::vector<Item> items;
    IdOf idOf;
    RowOf rowOf;
  };
  return ForEach(std::make_shared<const Rows>(std::move(items), std::move(idOf), std::move(rowOf)));
}

// Lazy containers build and lay out only the rows inside the visible part of their scroll view.
AnyView LazyVStack(AnyView forEach, VStackOptions options = {});
AnyView LazyHStack(AnyView forEach, HStackOptions options = {});
AnyView LazyVGrid(std::vector<GridItem> columns, AnyView forEach, double spacing = 8,
                  HorizontalAlignment alignment = HorizontalAlignment::center);

AnyView ScrollView(AnyView content, Axes axes = {false, true}, bool showsIndicators = true);
// A scroll view as long as its content along its axes, up to `maximumLength` and to what it is
// offered; longer content scrolls. A panel that grows with what it shows until its limit.
AnyView FittingScrollView(AnyView content, double maximumLength = infinity, Axes axes = {false, true},
                          bool showsIndicators = true);

// Content made from the size the reader is offered; it fills the offer.
AnyView GeometryReader(std::function<AnyView(Size)> content);

// A button: its label and action. `style` (optional) draws the label for the pressed state.
AnyView Button(AnyView label, std::function<void()> action, ButtonRole role = ButtonRole::none,
               std::function<AnyView(const AnyView& label, bool isPressed)> style = {});
inline AnyView Button(std::string title, std::function<void()> action) {
  return Button(Text(std::move(title)), std::move(action));
}

// A button that presents a menu of `items` below itself.
AnyView Menu(AnyView label, std::vector<MenuItem> items);

// Fields edited by the back end's editor; the binding is the only holder of the text.
AnyView TextField(std::string prompt, Binding<std::string> text, bool multiline = false);
AnyView SecureField(std::string prompt, Binding<std::string> text);

// A native view the back end provides (make/update/dismantle with a coordinator).
AnyView HostedView(std::shared_ptr<const NativeViewDescription> description);

}  // namespace kivo::ui_core
