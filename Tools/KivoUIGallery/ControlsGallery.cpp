/*
 * Builds two scenes of interactive controls, one with toolbars, panels and playback and one with
 * buttons, fields and tabs. Both call applyGalleryTheme() first and return no view when it refuses
 * the name. Two small view types, Fields and PanelControls, keep editable values in their view
 * context, so those controls respond to input. The rest are given constant bindings or empty
 * actions and keep showing the state they were built with. One table of button styles feeds the
 * button rows and the icon row, which keeps them in the same order.
 */
#include "KivoUIGallery/ControlsGallery.hpp"

#include "KivoUIGallery/ContentGallery.hpp"

#include <memory>
#include <string>

#include "KivoUI/Foundation/ActiveChromeTheme.hpp"
#include "KivoUI/Controls/AppActivityIconButton.hpp"
#include "KivoUI/Controls/AppButton.hpp"
#include "KivoUI/Controls/AppCircularIconButton.hpp"
#include "KivoUI/Controls/AppIconButton.hpp"
#include "KivoUI/Controls/AppInputField.hpp"
#include "KivoUI/Controls/AppSearchBar.hpp"
#include "KivoUI/Controls/AppPanelBar.hpp"
#include "KivoUI/Controls/AppSegmentedControl.hpp"
#include "KivoUI/Controls/AppSplitDivider.hpp"
#include "KivoUI/Controls/AppTabBar.hpp"
#include "KivoUI/Controls/AppToggleRow.hpp"
#include "KivoUI/Controls/AppToolbarContainer.hpp"
#include "KivoUI/Controls/CopyMessageButton.hpp"
#include "KivoUI/Foundation/KivoDefaultTheme.hpp"
#include "KivoUI/Foundation/KivoFallbackChromeTheme.hpp"
#include "KivoUI/Foundation/KivoUIThemeStore.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::ui_qt {
namespace {

using namespace ui_core;
using kivo_ui::AppButton;
using kivo_ui::AppIconButton;
using Style = AppButton::Style;

// Holds plain pointers to string literals, which lets the table below be a compile-time constant
// and means nothing has to be freed.
struct Entry {
  Style style;
  const char* title;
  const char* symbol;
};
// The order here is the order on screen. A new entry adds a button to four rows: the medium, small
// and disabled ones and the icon-only one.
constexpr Entry entries[] = {{Style::primary, "Save", "checkmark"},         {Style::secondary, "Open", "folder"},
                             {Style::ghost, "Edit", "pencil"},              {Style::tonal, "Reload", "arrow.clockwise"},
                             {Style::warning, "Reset", "exclamationmark.triangle"}, {Style::destructive, "Delete", "trash"}};

// Builds a button for each table entry in one size. The disabled state is put on from outside with
// a modifier, so enabled and disabled rows come from the same construction.
AnyView buttonRow(AppButton::Size size, bool disabled) {
  std::vector<AnyView> buttons;
  for (const Entry& e : entries)
    buttons.push_back(AppButton(e.title, std::string(e.symbol), e.style, size, false, [] {}).disabled(disabled));
  return HStack(std::move(buttons), {.spacing = 10});
}

AnyView caption(const std::string& text, const kivo_ui::KivoUITheme& theme) {
  return Text(text).font(Font::system(TextStyle::headline)).foregroundColor(theme.textPrimary());
}

// Fields and search bars, each holding its text in its own state.
struct Fields {
  // The values given to state() are starting values; the bindings handed to the controls write
  // later input back to the same state. The filled and empty texts show a field and a search bar
  // both with content and with only their placeholder.
  AnyView body(ViewContext& context) const {
    using Field = kivo_ui::AppInputField;
    auto name = context.state(std::string("Kivo workspace"));
    auto key = context.state(std::string("sk-gallery-0042"));
    auto empty = context.state(std::string());
    auto query = context.state(std::string("terminal 終端"));
    auto noQuery = context.state(std::string());
    // Both segmented controls below are bound to this one index, so choosing a segment in one
    // moves the other. It starts at 1, "Enabled" and "Dark". Each list has three segments, which
    // keeps every index from 0 to 2 valid in both; a list of another length would need a state of
    // its own.
    auto scope = context.state(1);
    // Widths are fixed, so the rows do not depend on the text typed: the first takes 220 + 220 +
    // 180 and two gaps of 10, or 640. The second segmented control is given 300, the first no
    // width, to show both ways of sizing.
    return VStack({HStack({AnyView(Field("Name", name.binding(), Field::FieldType::plain, Field::Size::regular)).frame(220.0, std::nullopt),
                           AnyView(Field("API key", key.binding(), Field::FieldType::secure, Field::Size::regular)).frame(220.0, std::nullopt),
                           AnyView(Field("Compact placeholder", empty.binding(), Field::FieldType::plain, Field::Size::compact))
                               .frame(180.0, std::nullopt)},
                          {.spacing = 10}),
                   HStack({AnyView(kivo_ui::AppSearchBar(query.binding(), "Search skills")).frame(260.0, std::nullopt),
                           AnyView(kivo_ui::AppSearchBar(noQuery.binding(), "Search servers")).frame(260.0, std::nullopt)},
                          {.spacing = 10}),
                   HStack({kivo_ui::AppSegmentedControl({"All", "Enabled", "Disabled"}, scope.binding(), std::nullopt, std::nullopt),
                           kivo_ui::AppSegmentedControl({"Light", "Dark", "System · 系统"}, scope.binding(), 300.0, std::nullopt)},
                          {.spacing = 10})},
                  {.alignment = HorizontalAlignment::leading, .spacing = 10});
  }
};

// Toggle rows and a seek slider, each holding its value in its own state.
struct PanelControls {
  // Each toggle has its own state, so switching one leaves the others alone.
  AnyView body(ViewContext& context) const {
    using kivo_ui::AppToggleRow;
    auto launch = context.state(true);
    auto sounds = context.state(false);
    auto autosave = context.state(true);
    // Seconds into a track of 225: 1 minute 23 of 3 minutes 45, which puts the slider at about 37
    // percent.
    auto position = context.state(83.0);
    // The type holds no theme and takes the current one whenever its body runs. The scene must
    // therefore have set the store before this view is built.
    const auto theme = kivo_ui::KivoUIThemeStore::current();
    // No spacing and one rounded background behind all three rows make them look like a single
    // panel. The middle row has neither symbol nor subtitle, to show the shortest form.
    const AnyView rows = VStack({AppToggleRow("Launch at login", std::string("power"), std::string("Starts Kivo with your session"), launch.binding()),
                                 AppToggleRow("Play sounds", std::nullopt, std::nullopt, sounds.binding()),
                                 AppToggleRow("自动保存 · שמירה אוטומטית", std::string("square.and.arrow.down"),
                                              std::string("保存每一次修改 · שומר כל שינוי"), autosave.binding())},
                                {.spacing = 0})
                             .background(RoundedRectangle(10, theme->surface()));
    // The size is that of the symbol's font, so the play button at 22 stands out between its
    // neighbours at 16.
    auto control = [](const char* symbol, const char* title, double size) {
      return kivo_ui::appPlaybackControlButton(Symbol(symbol).font(Font::system(size, FontWeight::semibold)), title, [] {});
    };
    // The left time is formatted from the same state the slider writes to, so the two agree each
    // time the body runs. The length 225 is written twice, for the slider and for the right time,
    // and both must be changed together. The time row sets the secondary colour for itself, inside
    // the primary colour of the whole player.
    const AnyView player =
        VStack({HStack({control("backward.fill", "Previous", 16), control("play.fill", "Play", 22), control("forward.fill", "Next", 16)},
                       {.spacing = 18}),
                HStack({Text(kivo_ui::AppPlaybackProgress::formattedTime(position.get())).font(Font::system(TextStyle::caption)),
                        AnyView(kivo_ui::AppPlaybackProgressBar(position.binding(), 225, [](double) {})).frame(220.0, std::nullopt),
                        Text(kivo_ui::AppPlaybackProgress::formattedTime(225)).font(Font::system(TextStyle::caption))},
                       {.spacing = 8})
                    .foregroundColor(theme->textSecondary())},
               {.spacing = 10})
            .foregroundColor(theme->textPrimary());
    return VStack({rows.frame(380.0, std::nullopt), player}, {.alignment = HorizontalAlignment::leading, .spacing = 16});
  }
};

// Two panes side by side and one below, their dividers drawn by the panes.
AnyView splitPanes(const kivo_ui::KivoUITheme& theme) {
  using kivo_ui::AppSplitDividerEdge;
  // The pane grows to fill its space, so a divider added to it sits at the edge of the pane and
  // not right beside the title.
  auto pane = [&](const char* title) {
    return Text(title).font(Font::system(TextStyle::caption)).foregroundColor(theme.textSecondary())
        .frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity});
  };
  // Only the pane before a boundary draws the divider, so no line is doubled. The heights add up
  // to 110 + 50 + 50 = 210. In the 360 wide frame the scene gives it, the explorer takes 120 and
  // the editor 240.
  return VStack({HStack({kivo_ui::appSplitDivider(pane("Explorer"), AppSplitDividerEdge::trailing).frame(120.0, std::nullopt),
                         pane("Editor")},
                        {.spacing = 0})
                     .frame(std::nullopt, 110.0),
                 kivo_ui::appSplitDivider(pane("Problems"), AppSplitDividerEdge::bottom).frame(std::nullopt, 50.0),
                 pane("Terminal").frame(std::nullopt, 50.0)},
                {.spacing = 0});
}

}  // namespace

// The theme is switched before any view is made, because the panel and text colours below are read
// from it at once.
std::optional<AnyView> panelsGalleryScene(ColorScheme scheme, const std::string& packTheme) {
  if (!applyGalleryTheme(scheme, packTheme)) return std::nullopt;
  const auto theme = kivo_ui::KivoUIThemeStore::current();
  using kivo_ui::AppIconButton;
  // The content is passed as a function that captures nothing, so it does not matter when the
  // container runs it. The second title is held to at most 200 to force it to be cut, and the
  // spacer pushes the two icon buttons to the far end.
  const AnyView toolbar = kivo_ui::AppToolbarContainer(
      40, kivo_ui::AppSurfaceStyle::of(kivo_ui::AppSurfaceStyle::Kind::toolbar), EdgeInsets{8, 10, 8, 10}, [] {
        return HStack({kivo_ui::AppToolbarTitleLabel(std::string("terminal"), "Terminal · 終端",
                                                     [] { return Text("3").font(Font::system(11, FontWeight::semibold)); }),
                       AnyView(kivo_ui::AppToolbarTitleLabel(std::nullopt, "A very long title cut to one line of the chip"))
                           .frame(FlexibleFrame{.maxWidth = 200}),
                       Spacer(),
                       AppIconButton("plus", std::nullopt, std::nullopt, AppIconButton::Size::compact, false, [] {}),
                       AppIconButton("gear", std::nullopt, std::nullopt, AppIconButton::Size::compact, false, [] {})},
                      {.spacing = 8});
      });
  // Captures the theme by value, so the function does not refer to a local variable of this scene
  // if the bar runs it after the scene has returned.
  const AnyView panelBar = kivo_ui::AppPanelBar([theme] {
    return HStack({Text("OUTPUT").font(Font::system(11, FontWeight::semibold)).foregroundColor(theme->textSecondary()), Spacer(),
                   Symbol("xmark").font(Font::system(11, FontWeight::medium)).foregroundColor(theme->textSecondary())});
  });
  // The order of the modifiers matters: the background is clipped to the rounded shape, and the
  // outline is laid over the result afterwards. Put before the clip, the outer half of its stroke
  // would be cut away. Both shapes use a radius of 10 and have to keep the same one to fit.
  const AnyView panes = VStack({panelBar, splitPanes(*theme)}, {.spacing = 0})
                            .background(Rectangle(theme->background()))
                            .clipShape(ShapeOutline::roundedRectangle(10))
                            .overlay(Shape(ShapeOutline::roundedRectangle(10), std::nullopt, theme->divider(), StrokeStyle{}));
  // The toolbar gets the same rounded clip as the panes. Below it, the toggles and the panes stand
  // side by side, aligned at the top because their heights differ.
  return VStack({caption("Toolbar and title chips", *theme), toolbar.clipShape(ShapeOutline::roundedRectangle(10)),
                 HStack({VStack({caption("Toggles and playback", *theme), AnyView(PanelControls{})},
                                {.alignment = HorizontalAlignment::leading, .spacing = 8}),
                         VStack({caption("Panel bar and split panes", *theme), panes.frame(360.0, std::nullopt)},
                                {.alignment = HorizontalAlignment::leading, .spacing = 8})},
                        {.alignment = VerticalAlignment::top, .spacing = 24})},
                {.alignment = HorizontalAlignment::leading, .spacing = 10})
      .padding(20)
      .frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()})
      .background(Rectangle(theme->background()));
}

std::optional<AnyView> controlsGalleryScene(ColorScheme scheme, const std::string& packTheme) {
  // The default theme resolves its colours for the active chrome theme's appearance when made.
  if (!applyGalleryTheme(scheme, packTheme)) return std::nullopt;
  const auto theme = kivo_ui::KivoUIThemeStore::current();

  // Uses the same table as the text buttons but passes only the symbol and style, so each icon can
  // be compared with its labelled button.
  std::vector<AnyView> icons;
  for (const Entry& e : entries) icons.push_back(AppButton::iconOnly(e.symbol, e.style, AppButton::Size::medium, [] {}));
  // Varies one or two things at a time: size, title and tint. Buttons with no tint pass none,
  // while the close and terminal buttons take the error and primary colours of the theme read
  // above.
  const AnyView iconButtons = HStack(
      {AppIconButton("gear", std::nullopt, std::nullopt, AppIconButton::Size::compact, false, [] {}),
       AppIconButton("gear", std::nullopt, std::nullopt, AppIconButton::Size::regular, false, [] {}),
       AppIconButton("lock", std::string("Show"), std::nullopt, AppIconButton::Size::regular, true, [] {}),
       AppIconButton("doc.on.doc", std::string("Copy"), std::nullopt, AppIconButton::Size::compact, false, [] {}),
       AppIconButton("xmark", std::nullopt, theme->error(), AppIconButton::Size::regular, false, [] {}),
       AppIconButton("terminal", std::string("终端 · מסוף"), theme->primary(), AppIconButton::Size::regular, false, [] {})},
      {.spacing = 10});
  // The constant bindings hold the two copy buttons at false and true, so both looks stay visible
  // side by side and a click cannot change them.
  const AnyView copyButtons =
      HStack({kivo_ui::CopyMessageButton(std::string("message"), Binding<bool>::constant(false)),
              kivo_ui::CopyMessageButton(std::string("message"), Binding<bool>::constant(true)),
              kivo_ui::AppCircularIconButton("play.fill", std::string("Play"), std::nullopt, 32, false, [] {}),
              kivo_ui::AppCircularIconButton("stop.fill", std::string("Stop"), std::nullopt, 32, false, [] {}),
              kivo_ui::AppCircularIconButton("mic", std::string("Record"), std::nullopt, 32, true, [] {})},
             {.spacing = 10});

  // Leaves the four optional settings empty for each item, so the items differ only in symbol,
  // title and whether they are active.
  auto activity = [](const char* symbol, const char* title, bool active) {
    return kivo_ui::AppActivityIconButton(symbol, title, active, std::nullopt, std::nullopt, std::nullopt, std::nullopt, [] {});
  };
  // The background follows the padding, so the rounded panel also covers the space around the
  // icons. Only the first item is active, which sets its look against the other three.
  const AnyView activityBar = VStack({activity("folder", "Explorer", true), activity("magnifyingglass", "Search", false),
                                      activity("terminal", "Terminal", false), activity("gear", "Settings", false)},
                                     {.spacing = 4})
                                  .frame(48.0, std::nullopt)
                                  .padding(EdgeInsets::symmetric(0, 8))
                                  .background(RoundedRectangle(10, theme->surface()));
  // One tall column that goes through the groups from top to bottom. The icon list is moved into
  // its row here and is empty of use afterwards. The "Continue" button passes true where the
  // table's buttons pass false, which gives the full width its caption speaks of.
  const AnyView controls = VStack({caption("Buttons", *theme), buttonRow(AppButton::Size::medium, false), buttonRow(AppButton::Size::small, false),
                 caption("Disabled", *theme), buttonRow(AppButton::Size::medium, true),
                 caption("Icon only and full width", *theme), HStack(std::move(icons), {.spacing = 10}),
                 AppButton("Continue · 계속", std::string("paperplane"), Style::primary, AppButton::Size::medium, true, [] {}),
                 caption("Icon buttons", *theme), iconButtons, caption("Copy and round buttons", *theme), copyButtons,
                 caption("Fields, search and segments", *theme), AnyView(Fields{})},
                {.alignment = HorizontalAlignment::leading, .spacing = 8});
  using Tab = kivo_ui::AppTabBar::Tab;
  // The selection is matched by id, not by title, so "files" has to be one of the ids listed; the
  // fourth tab shows why the two are kept apart, with the id "logs" and a Japanese or Chinese
  // title. The constant binding keeps the second tab selected whatever is clicked.
  const AnyView tabs = kivo_ui::AppTabBar({Tab{"chat", "Chat", std::string("paperplane")}, Tab{"files", "Files", std::nullopt},
                                           Tab{"terminal", "Terminal", std::string("terminal")}, Tab{"logs", "日志", std::nullopt},
                                           Tab{"search", "Search", std::nullopt}},
                                          Binding<std::string>::constant("files"), true, true);
  // The tab bar is held at 176 so it does not widen its column. The outer frame fills the window
  // and keeps the content in the top leading corner, and the background comes last to cover the
  // empty space and the padding as well.
  return HStack({controls, VStack({caption("Activity", *theme), activityBar, caption("Tabs", *theme), AnyView(tabs).frame(176.0, std::nullopt)},
                                  {.alignment = HorizontalAlignment::leading, .spacing = 10})},
                {.alignment = VerticalAlignment::top, .spacing = 24})
      .padding(20)
      .frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()})
      .background(Rectangle(theme->background()));
}

}  // namespace kivo::ui_qt
