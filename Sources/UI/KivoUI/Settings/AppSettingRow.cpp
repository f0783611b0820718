/*
 * Assembles a settings line from a marker, a label column, a spacer and trailing content, then
 * wraps it in hover and press feedback. The toggle, value, disclosure, action and checkmark rows
 * fill in an AppSettingRow and return it, so a change to its body reaches them too. Hover and
 * press are kept in two state values of the view context, read while the row is built and written
 * by its pointer handlers. The group footer stands apart from this and only lays out wrapping
 * text.
 */
#include "KivoUI/Settings/AppSettingRow.hpp"

#include "KivoUI/Controls/AppToggleRow.hpp"
#include "KivoUI/Glass/GlassSupport.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;

namespace {

constexpr Animation hoverTint = Animation::easeOut(0.15);
constexpr Animation pressTint = Animation::easeOut(0.1);

// Shared by the value and disclosure rows, so that a value looks the same in both.
AnyView valueText(ViewContext& context, const std::string& value) {
  return Text(value).font(Font::system(TextStyle::body)).foregroundColor(detail::secondaryLabel(context)).lineLimit(1);
}

}  // namespace

AnyView AppSettingRow::body(ViewContext& context) const {
  const auto hovered = context.state(false);
  const auto pressed = context.state(false);
  const Color primary = detail::primaryLabel(context);

  // With neither a colour nor a symbol the marker stays a default AnyView, which is still handed
  // to the stack.
  AnyView marker;
  if (leadingColor) {
    // The fill and the border use one outline, and the faint border keeps a swatch visible when
    // its colour is close to the background.
    const auto outline = ShapeOutline::roundedRectangle(8);
    marker = Shape(outline, Paint(*leadingColor))
                 .frame(24.0, 24.0)
                 .overlay(StrokeBorder(outline, primary.withOpacity(0.08)));
  } else if (icon) {
    marker = Symbol(*icon).font(Font::system(20, FontWeight::regular)).foregroundColor(detail::secondaryLabel(context)).frame(24.0, 24.0);
  }
  std::vector<AnyView> column{HStack({Text(title).font(Font::system(TextStyle::body)).foregroundColor(titleColor.value_or(primary)),
                                      titleSuffix},
                                     {.spacing = 4})};
  if (description)
    column.push_back(Text(*description).font(Font::system(TextStyle::caption)).foregroundColor(detail::secondaryLabel(context)));
  // The rectangular content shape is set before the row can become a button label, so the empty
  // stretch made by the spacer belongs to the row's hit area.
  AnyView row = HStack({marker, VStack(std::move(column), {.alignment = HorizontalAlignment::leading, .spacing = 4}), Spacer(), content},
                       {.spacing = 16})
                    .contentShape(ShapeOutline::rectangle());
  // Without an action the row is not a button, but the hover and drag handlers below are attached
  // either way.
  if (action) row = Button(row, action);
  // Pressed is tested first, so a row that is both hovered and pressed gets 0.1 rather than 0.05.
  const double tint = pressed.get() ? 0.1 : hovered.get() ? 0.05 : 0;
  // The padding goes around the finished button, so the tint and the pointer handlers cover the
  // margin as well as the row.
  return row.padding(EdgeInsets{4, 0, 4, 0})
      .padding(EdgeInsets{0, 8, 0, 8})
      .background(RoundedRectangle(6, tint > 0 ? primary.withOpacity(tint) : clearColor)
                      .animation(hoverTint, hovered.get())
                      .animation(pressTint, pressed.get()))
      .onHover([hovered](bool over) { hovered.set(over); })
      // A press that moves 10 points shows the press tint until release; a click without movement
      // goes to the button alone.
      .gesture(DragGesture{.minimumDistance = 10,
                           .simultaneous = true,
                           .onChanged = [pressed](const DragValue&) { pressed.set(true); },
                           .onEnded = [pressed](const DragValue&) { pressed.set(false); }});
}

AnyView AppSettingToggleRow::body() const {
  return AnyView(AppSettingRow{.title = title, .description = description, .icon = icon, .content = AnyView(AppSwitch{isOn, title})});
}

AnyView AppSettingValueRow::body(ViewContext& context) const {
  return AnyView(AppSettingRow{.title = title, .description = description, .icon = icon, .content = valueText(context, value)});
}

AnyView AppSettingDisclosureRow::body(ViewContext& context) const {
  AnyView trailing = HStack({value ? valueText(context, *value) : AnyView(),
                             Symbol("chevron.right")
                                 .font(Font::system(13, FontWeight::semibold))
                                 .foregroundColor(detail::secondaryLabel(context).withOpacity(0.6))},
                            {.spacing = 6});
  return AnyView(AppSettingRow{.title = title, .description = description, .icon = icon, .action = action, .content = trailing});
}

AnyView AppSettingActionRow::body(ViewContext& context) const {
  // Left empty for an ordinary command, which makes AppSettingRow fall back to the primary label
  // colour.
  std::optional<Color> red;
  if (isDestructive) red = detail::platformColor(context, detail::redColor());
  return AnyView(AppSettingRow{.title = title, .description = description, .icon = icon, .titleColor = red, .action = action,
                               .content = EmptyView()});
}

AnyView AppSettingCheckmarkRow::body(ViewContext& context) const {
  // An unselected row gets a clear view instead of an empty one, and both are framed to the same
  // box below.
  AnyView mark = isSelected ? Symbol("checkmark")
                                  .font(Font::system(15, FontWeight::semibold))
                                  .foregroundColor(detail::platformColor(context, AppTheme::Colors::accent()))
                            : ColorView(clearColor);
  // AppSettingRow prefers a colour to a symbol, so the colour is withheld whenever a symbol is
  // given; that is what reverses the precedence here.
  return AnyView(AppSettingRow{.title = title,
                               .description = description,
                               .icon = leadingSystemImage,
                               .leadingColor = leadingSystemImage ? std::nullopt : leadingColor,
                               .action = action,
                               .content = mark.frame(18.0, 18.0)});
}

AnyView AppSettingGroupFooter::body(ViewContext& context) const {
  // Lifting the line limit and fixing just the vertical size lets the text take the height its
  // wrapped lines need while its width still follows the row.
  return detail::fillWidth(Text(text)
                               .font(Font::system(TextStyle::footnote))
                               .foregroundColor(detail::secondaryLabel(context))
                               .lineLimit(std::nullopt)
                               .fixedSize(false, true))
      .padding(EdgeInsets{0, 16, 0, 16})
      .padding(EdgeInsets{7, 0, 0, 0});
}

}  // namespace kivo::kivo_ui
