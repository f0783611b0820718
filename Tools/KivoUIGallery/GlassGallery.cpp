/*
 * Builds two scenes out of the kivo_ui components, with fixed texts and values: glass panels over
 * a striped backdrop, and a settings window with its sidebar. Each scene first calls
 * useDefaultTheme(), which replaces the shared theme, and then reads its colours from the theme
 * that call returns. The parts are built as separate views and put together at the end. The API
 * key is the only value the settings scene stores; its other controls get constant bindings or
 * plain values.
 */
#include "KivoUIGallery/GlassGallery.hpp"

#include <memory>

#include "KivoUI/Foundation/ActiveChromeTheme.hpp"
#include "KivoUI/Settings/AppSettingRow.hpp"
#include "KivoUI/Settings/AppSettingSection.hpp"
#include "KivoUI/Settings/AppSettingsInputRows.hpp"
#include "KivoUI/Settings/AppSettingsPluginRows.hpp"
#include "KivoUI/Settings/AppSettingsScaffold.hpp"
#include "KivoUI/Settings/AppSettingsSidebar.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUI/Glass/GlassBadge.hpp"
#include "KivoUI/Glass/GlassDivider.hpp"
#include "KivoUI/Glass/GlassRow.hpp"
#include "KivoUI/Glass/GlassSelectionCard.hpp"
#include "KivoUI/Glass/HoverContainers.hpp"
#include "KivoUI/Foundation/KivoDefaultTheme.hpp"
#include "KivoUI/Foundation/KivoFallbackChromeTheme.hpp"
#include "KivoUI/Foundation/KivoUIThemeStore.hpp"
#include "KivoUI/Glass/MenuBarActionRow.hpp"
#include "KivoUI/Settings/PluginSettingsScaffold.hpp"
#include "KivoUI/Glass/StatusBarPopoverScaffold.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::ui_qt {
namespace {

using namespace ui_core;
using namespace kivo_ui;

// The scenes read the shared theme: the built-in one, made under the scheme asked for.
UIThemePtr useDefaultTheme(ColorScheme scheme) {
  // Replaces whatever an earlier scene left as current, so the scenes can be built in any order.
  // The change outlasts the call and reaches whatever else reads these shared objects.
  ActiveChromeTheme::setCurrent(std::make_shared<KivoFallbackChromeTheme>());
  ResolvedSystemColorScheme::setCurrent(scheme);
  // The scheme has to be current before this constructor runs: with the two calls swapped, the
  // theme would be made under the scheme of the scene before.
  KivoUIThemeStore::setCurrent(std::make_shared<KivoDefaultTheme>());
  // Read back from the store, so the scene's own colours come from the theme that is now shared.
  return KivoUIThemeStore::shared()->theme();
}

// Stripes, discs and words in strong colours, for the materials to blur.
AnyView busyBackdrop() {
  std::vector<AnyView> stripes;
  const Color colors[] = {{0.95, 0.3, 0.3, 1}, {0.2, 0.6, 0.95, 1}, {0.98, 0.8, 0.2, 1}, {0.3, 0.8, 0.45, 1}, {0.6, 0.35, 0.9, 1}};
  // The 18 stripes of 50 points come to 900, the gallery command's default width. The five colours
  // repeat: stripe 7 takes colour 7 % 5 = 2, the yellow one. With no height given, a stripe can
  // fill the height it is offered.
  for (int i = 0; i < 18; ++i) stripes.push_back(Rectangle(colors[i % 5]).frame(50.0, std::nullopt));
  std::vector<AnyView> words;
  for (const char* word : {"Kivo glass 玻璃 ガラス", "backdrop blur زجاج", "material 유리 hairline"})
    words.push_back(Text(word).font(Font::system(30, FontWeight::heavy)).foregroundColor(whiteColor));
  // The order is the depth: stripes at the back, then the discs, with the words on top.
  return ZStack({HStack(std::move(stripes), {.spacing = 0}),
                 Circle(Color{1, 1, 1, 0.7}).frame(160.0, 160.0).offset(-220, -120),
                 Circle(Color{0.1, 0.1, 0.1, 0.6}).frame(120.0, 120.0).offset(260, 140),
                 VStack(std::move(words), {.spacing = 60})});
}

}  // namespace

AnyView glassGalleryScene(ColorScheme scheme) {
  // Must come before the first component: calls such as theme->success() are evaluated while the
  // tree is built, so those colours are fixed from here on.
  const UIThemePtr theme = useDefaultTheme(scheme);
  using Kind = GlassBadge::Style::Kind;
  // Five badges name a kind, and the last passes its own colour to glow(). The components are
  // filled by designated initialisers, which have to follow the order in which the members are
  // declared; members left out keep their defaults. The AnyView around each lets different
  // component types share one child list.
  AnyView badges = HStack({AnyView(GlassBadge{.text = "Neutral", .style = GlassBadge::Style::of(Kind::neutral)}),
                           AnyView(GlassBadge{.text = "Ready", .style = GlassBadge::Style::of(Kind::success)}),
                           AnyView(GlassBadge{.text = "Slow", .style = GlassBadge::Style::of(Kind::warning)}),
                           AnyView(GlassBadge{.text = "失败", .style = GlassBadge::Style::of(Kind::error)}),
                           AnyView(GlassBadge{.text = "Info", .style = GlassBadge::Style::of(Kind::info)}),
                           AnyView(GlassBadge{.text = "Glow", .style = GlassBadge::Style::glow(Color{0.9, 0.2, 0.8, 1})})},
                          {.spacing = 6});
  AnyView info = AnyView(GlassInfoCard{.title = "Context window",
                                       .icon = "cpu",
                                       .subtitle = "Model kivo-small · 128k",
                                       .content = VStack({AnyView(GlassKeyValueRow{.label = "Input", .value = "12 480 tokens"}),
                                                          AnyView(GlassKeyValueRow{.label = "Cache hits", .value = "84 %", .valueColor = theme->success()}),
                                                          AnyView(GlassKeyValueRow{.label = "Summaries, tiered and folded", .value = "3 blocks"})},
                                                         {.alignment = HorizontalAlignment::leading, .spacing = 6})});
  // The second card leaves isSelected out, so it shows the component's default beside the selected
  // one.
  AnyView cards = VStack({AnyView(GlassSelectionCard{.isSelected = true,
                                                     .content = VStack({Text("Cloud provider").foregroundColor(theme->textPrimary()),
                                                                        Text("Selected, with its check mark").font(AppTypography::caption).foregroundColor(theme->textSecondary())},
                                                                       {.alignment = HorizontalAlignment::leading, .spacing = 2})}),
                          AnyView(GlassSelectionCard{.content = Text("On this device · 本地").foregroundColor(theme->textPrimary())})},
                         {.spacing = 10});
  // The padding sits inside the width, so the scaffold gets 260 - 2 * 14 = 232 points.
  AnyView popover = AnyView(StatusBarPopoverScaffold{
                                .title = "Token Plan",
                                .systemImage = "chart.bar.fill",
                                .subtitle = "Refreshed a minute ago",
                                .headerAccessory = Symbol("arrow.clockwise").foregroundColor(theme->textSecondary()),
                                .content = VStack({AnyView(StatusBarPopoverInfoRow{.label = "Plan", .value = "General"}),
                                                   AnyView(StatusBarPopoverInfoRow{.label = "Window", .value = "5 h", .valueColor = theme->warning()}),
                                                   HStack({AnyView(StatusBarPopoverMetricBadge{.label = "Left", .value = "72%", .tint = theme->success()}),
                                                           AnyView(StatusBarPopoverMetricBadge{.label = "Calls", .value = "1 204"}),
                                                           AnyView(AppMiniProgressRing{.total = 4, .enabled = 3})},
                                                          {.spacing = 18})},
                                                  {.alignment = HorizontalAlignment::leading, .spacing = 8}),
                                .footer = Text("Updated at 10:24")})
                            .padding(14)
                            .frame(260.0, std::nullopt);
  // Wraps the view that already has its padding and width, so the surface covers all 260 points.
  // Applied before the padding, it would end at the edge of the content.
  popover = appSurface(popover, AppSurfaceStyle::of(AppSurfaceStyle::Kind::popover), 12, theme->divider(), 1);
  // There is no background here: the thick Material is added where the scene is put together.
  AnyView menuRows = VStack({AnyView(MenuBarActionRow{.title = ContentText::verbatim("Open Kivo"), .icon = "macwindow", .color = theme->primary()}),
                             AnyView(MenuBarActionRow{.title = ContentText::verbatim("Dark appearance"), .icon = "moon", .color = theme->info(), .isSelected = true})},
                            {.spacing = 0})
                         .frame(220.0, std::nullopt);
  // galleryEditing() prepares nothing for this scene, so a picture shows the container at rest;
  // the detail view needs a pointer, and so a window. The container's id, the detail's identity
  // and the accessibility identifier are three separate names.
  AnyView hoverable = AnyView(HoverableContainerView{
                                  .detailView = Text("Opened by hovering; closes 0.3 s after the pointer leaves")
                                                    .foregroundColor(theme->textPrimary())
                                                    .id(Identity(std::string("hover detail"))),
                                  .id = "gallery.hover",
                                  .content = Text("Hover me").foregroundColor(whiteColor).padding(10)})
                          .accessibilityIdentifier("hover container");
  // The 420 points include the padding, which leaves 420 - 2 * 18 = 384 for the rows. The
  // background and the hairline use the same radius and must change together. The hairline's
  // overlay covers the whole panel, so hit testing is off; otherwise it could take the pointer
  // from the rows under it.
  AnyView glassPanel =
      VStack({badges, info, AnyView(GlassDivider{1, 0.5}), cards, AnyView(GlassRow{.content = Text("A glass row").foregroundColor(theme->textPrimary())})},
             {.alignment = HorizontalAlignment::leading, .spacing = 14})
          .padding(18)
          .frame(420.0, std::nullopt)
          .background(Material(BlurMaterial::regular, ShapeOutline::roundedRectangle(18)))
          .overlay(Shape(ShapeOutline::roundedRectangle(18), std::nullopt, Paint(whiteColor.withOpacity(0.25))).allowsHitTesting(false));
  // The backdrop comes first, since a Material blurs what lies beneath it. The columns need 420 +
  // 24 + 260 points and 24 of padding on either side, 752 in all, which fits the default 900. The
  // hover container gets its Material before the unbounded frame: the other way round, the glass
  // would cover the whole scene. clipped() cuts the fixed-width stripes when the scene is narrower
  // than they are.
  return ZStack({busyBackdrop(),
                 HStack({glassPanel, VStack({popover, menuRows.background(Material(BlurMaterial::thick, ShapeOutline::roundedRectangle(10)))},
                                            {.alignment = HorizontalAlignment::leading, .spacing = 18})},
                        {.alignment = VerticalAlignment::top, .spacing = 24})
                     .padding(24),
                 // At the trailing edge, so that its 600-point popover has room on the leading side.
                 hoverable.background(Material(BlurMaterial::thin, ShapeOutline::roundedRectangle(8)))
                     .padding(24)
                     .frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::bottomTrailing()})},
                Alignment::topLeading())
      .frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()})
      .clipped();
}

AnyView settingsGalleryScene(ColorScheme scheme) {
  const UIThemePtr theme = useDefaultTheme(scheme);
  // The text colour and font are set once on the stack and serve the items that do not set their
  // own, as the header's icon does. Spacer(0) takes the leftover height and keeps the items at the
  // top. The group's expansion is a constant true, so its two nested items are in view.
  AnyView sidebar = AnyView(AppSettingsSidebarContainer{
      .width = 210,
      .content = VStack({AnyView(AppSettingsSidebarHeader{.name = "Kivo",
                                                          .version = "1.4.0",
                                                          .build = "812",
                                                          .topSpacing = 8,
                                                          .bottomSpacing = 4,
                                                          .icon = Symbol("star").font(Font::system(30, FontWeight::semibold)).foregroundColor(theme->primary())}),
                         AnyView(AppSettingsDivider{}),
                         AnyView(AppSettingsSidebarItem{.title = "General", .systemImage = "gear", .isSelected = false}),
                         AnyView(AppSettingsSidebarItem{.title = "Agent server", .systemImage = "server.rack", .isSelected = true}),
                         AnyView(AppSettingsSidebarItem{.title = "外观", .systemImage = "paintbrush"}),
                         AnyView(AppSettingsExpandableSidebarGroup{.isExpanded = Binding<bool>::constant(true),
                                                                   .title = "Providers",
                                                                   .systemImage = "cloud",
                                                                   .content = VStack({AnyView(AppSettingsSidebarItem{.title = "Cloud", .systemImage = "cloud"}),
                                                                                      AnyView(AppSettingsSidebarItem{.title = "On device", .systemImage = "cpu"})},
                                                                                     {.spacing = 2})
                                                                                  .padding(EdgeInsets{0, 12, 0, 0})}),
                         Spacer(0)},
                        {.spacing = 2})
                     .padding(8)
                     .foregroundColor(theme->textPrimary())
                     .font(Font::system(TextStyle::callout))});
  // One string for the whole process, made on the first call, so an edited key is still there when
  // the scene is built again. The binding's closures run after this function has returned; they
  // can use the string without capturing it because it is static.
  static auto secret = std::make_shared<std::string>("sk-gallery-0000");
  Binding<std::string> key([] { return *secret; }, [](std::string value) { *secret = std::move(value); });
  // The picker's selection, 45, is one of its options; a value outside the list would match no
  // segment. The toggle and the picker have constant bindings, so the scene stores no change made
  // to them, unlike the key row.
  AnyView scaffoldRows = AnyView(AppSettingsSection{
      .title = ContentText::verbatim("Connection"),
      .subtitle = ContentText::verbatim("How editors reach the agent server"),
      .spacing = 8,
      .content = VStack({AnyView(AppSettingsToggleRow{.title = ContentText::verbatim("Start with the editor"),
                                                      .systemImage = "terminal",
                                                      .isOn = Binding<bool>::constant(false)}),
                         AnyView(AppSettingsReadOnlyRow{.title = ContentText::verbatim("Transport"),
                                                        .description = ContentText::verbatim("JSON-RPC over standard input and output"),
                                                        .badge = ContentText::verbatim("stdio")}),
                         AnyView(AppSettingsSegmentedPickerRow{.title = ContentText::verbatim("Turn time-out (s)"),
                                                               .selection = Binding<int>::constant(45),
                                                               .options = {30, 45, 60}}),
                         AnyView(AppSettingsSecureFieldRow{.title = ContentText::verbatim("API Key"),
                                                           .placeholder = ContentText::verbatim("sk-…"),
                                                           .text = key})},
                        {.spacing = 6})});
  // AppSettingSection and its rows are a different family from AppSettingsSection above, one
  // letter apart: here the titles are plain strings, there they are wrapped in ContentText. The
  // remove row is given no action, only its destructive look.
  AnyView platformRows = AnyView(AppSettingSection{
      .title = "Storage",
      .footer = "Conversations stay on this machine · 对话保存在本机。",
      .content = VStack({AnyView(AppSettingValueRow{.title = "Data folder", .value = "~/.local/share/kivo", .icon = "folder"}),
                         AnyView(AppSettingDisclosureRow{.title = "Conversations", .value = "128", .icon = "bubble.left"}),
                         AnyView(AppSettingToggleRow{.title = "Keep forever", .icon = "clock", .isOn = Binding<bool>::constant(true)}),
                         AnyView(AppSettingActionRow{.title = "Remove all data", .description = "מחיקה אינה הפיכה", .icon = "trash", .isDestructive = true})},
                        {.alignment = HorizontalAlignment::leading, .spacing = 2})});
  // Both cards may grow without limit, so they share the page's width, and top alignment keeps
  // their upper edges level when one is taller.
  AnyView providers = HStack({AnyView(AppSettingsProviderRow{.title = "Cloud", .subtitle = "Any chat-completions endpoint", .isSelected = true})
                                  .frame(FlexibleFrame{.maxWidth = infinity}),
                              AnyView(AppSettingsProviderRow{.title = "On device", .subtitle = ""}).frame(FlexibleFrame{.maxWidth = infinity})},
                             {.alignment = VerticalAlignment::top, .spacing = 10});
  AnyView page = AnyView(PluginSettingsScaffold{.title = ContentText::verbatim("Agent server"),
                                                .subtitle = ContentText::verbatim("Editors start it and talk to it over ACP"),
                                                .content = VStack({scaffoldRows, platformRows, providers}, {.alignment = HorizontalAlignment::leading, .spacing = 18})});
  // The background goes on the whole shell, so it lies behind the sidebar and the detail pane
  // alike.
  return AnyView(AppSettingsSidebarShell{.sidebar = sidebar, .detail = AnyView(AppSettingsDetailPane{.content = page})})
      .background(Rectangle(theme->background()));
}

}  // namespace kivo::ui_qt
