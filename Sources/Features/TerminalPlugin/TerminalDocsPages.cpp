/*
 * Builds the terminal's two documentation pages as view trees: a landing page that presents the
 * features and a numbered manual. Both bodies read the theme through the view context, assemble
 * their blocks as local values and move them into a vertical stack. The manual also embeds a small
 * drawing of the terminal panel, made from plain shapes by schematic. Neither page touches a
 * terminal session; what they say about keys and behaviour is fixed text that has to be kept in
 * step with the main view by hand.
 */
#include "TerminalPlugin/TerminalDocsPages.hpp"

#include "KivoUI/Content/AppCard.hpp"
#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUI/Landing/Landing.hpp"
#include "KivoUI/Landing/ManualBlocks.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"
#include "TerminalPlugin/TerminalProjectBinding.hpp"

namespace kivo::terminal_plugin {

using namespace ui_core;
using namespace kivo_ui;

namespace {

// A placeholder bar of the schematic.
AnyView bar(const Color& colour, double width, double height = 3) { return RoundedRectangle(1.5, colour).frame(width, height); }

// Draws the manual's figure from three rows: tab strip, terminal area and legend. The lambdas
// capture locals by reference, which works because they are called before this function returns;
// they must not be stored in the views.
AnyView schematic(const KivoUITheme& theme, ColorScheme scheme) {
  // The base for the translucent fills: white on dark and black on light, so that a low opacity
  // shows up against either background.
  const Color label = scheme == ColorScheme::dark ? whiteColor : blackColor;
  const Color ink = theme.textSecondary();
  // The two mock tabs differ in their fill alone: the selected one gets the label colour at 8
  // percent, the other a clear background, and both keep the divider outline.
  auto mockTab = [&](bool selected) {
    const auto shape = ShapeOutline::roundedRectangle(6);
    return HStack({bar(ink, 34), Symbol("xmark").font(Font::system(7, FontWeight::regular)).foregroundColor(ink)}, {.spacing = 6})
        .padding(EdgeInsets{6, 8, 6, 8})
        .background(Shape(shape, selected ? label.withOpacity(0.08) : clearColor))
        .overlay(StrokeBorder(shape, theme.divider()));
  };
  // The plus sign sits after the tabs, like the + button the manual text describes. The negative
  // offset moves marker 1 up and to the left of the strip's corner, so it does not cover the first
  // tab.
  AnyView strip = HStack({mockTab(true), mockTab(false), Symbol("plus").font(Font::system(9, FontWeight::regular)).foregroundColor(ink)},
                         {.spacing = 6})
                      .overlay(AnyView(ManualFigureMarker{1}).offset(-4, -9), Alignment::topLeading());
  // One command line: a dollar sign followed by a bar of the given width standing in for the typed
  // text.
  auto prompt = [&](double width) {
    return HStack({Text("$").font(Font::system(9, FontWeight::regular, FontDesign::monospaced)).foregroundColor(ink), bar(ink, width)},
                  {.spacing = 5});
  };
  const auto panelShape = ShapeOutline::roundedRectangle(10);
  // Reads as a short session: a command, two lines of output and a shorter second command. Equal
  // minimum and maximum heights fix the panel at 128, while the infinite maximum width lets it
  // fill the column.
  AnyView area = VStack({prompt(74), bar(ink, 110), bar(ink, 92), prompt(30)}, {.alignment = HorizontalAlignment::leading, .spacing = 8})
                     .padding(12)
                     .frame(FlexibleFrame{.maxWidth = infinity, .minHeight = 128, .maxHeight = 128, .alignment = Alignment::topLeading()})
                     .background(Shape(panelShape, label.withOpacity(0.06)))
                     .overlay(StrokeBorder(panelShape, theme.divider()))
                     .overlay(AnyView(ManualFigureMarker{2}).offset(-7, -7), Alignment::topLeading());
  // The numbers 1 and 2 repeat those of the markers placed on the strip and the area above. The
  // link between them is this numbering alone, so change both places together.
  AnyView legend = HStack({AnyView(ManualFigureLegendItem{1, localized("Tab bar")}), AnyView(ManualFigureLegendItem{2, localized("Terminal area")})},
                          {.spacing = 16});
  return VStack({strip, area, legend}, {.alignment = HorizontalAlignment::leading, .spacing = 12});
}

}  // namespace

// Builds hero, feature grid, shortcut list and tips first and arranges them at the end. Texts for
// the reader go through localized() with Chinese literals here, whereas the manual below passes
// English ones; key names and the hero's figures are used as they stand.
AnyView TerminalAboutView::body(ViewContext& context) const {
  const auto theme = observeTheme(context).wrappedValue();
  // The figure "4" is a literal that agrees with the four cards of the feature grid below. Adding
  // or removing a card means changing it here as well.
  LandingHero hero{"terminal", theme->primary(), localized("应用内置的原生交互式终端,多标签并行、跟随主题,随时随手执行命令。"),
                   {localized("多标签"), localized("Shell 集成"), localized("主题同步")},
                   {{"4", localized("核心能力")}, {"∞", localized("标签页")}, {"0", localized("额外配置")}}};
  LandingFeatureGrid features{
      {{.icon = "rectangle.on.rectangle", .tint = theme->primary(), .title = localized("多标签终端"),
        .description = localized("并行打开多个终端标签,各自独立的会话同时运行。")},
       {.icon = "wand.and.stars", .tint = theme->info(), .title = localized("Shell 集成"),
        .description = localized("支持 zsh、bash 等主流 Shell,完整的转义序列与按键。")},
       {.icon = "paintbrush", .tint = theme->warning(), .title = localized("主题匹配"),
        .description = localized("自动跟随当前编辑器主题,视觉与整体保持一致。")},
       {.icon = "folder", .tint = theme->success(), .title = localized("项目目录"), .description = localized("每个标签默认在当前项目根目录下启动。")}},
      210};
  // The keys the main view binds on this desktop, and the right click that opens a tab's menu.
  LandingShortcutList shortcuts{{{.keys = "Ctrl+Shift+T", .description = localized("新建标签页")},
                                 {.keys = "Ctrl+Shift+W", .description = localized("关闭当前标签页")},
                                 {.keys = "Alt+1…9", .description = localized("切换到第 N 个标签页")},
                                 {.keys = "右键点击", .description = localized("右键标签栏查看更多操作")},
                                 {.keys = "Ctrl+Tab", .description = localized("离开终端，移到下一个控件（Ctrl+Shift+Tab 移到上一个）")}}};
  // The rows are collected in a vector, which the card's stack then takes over by move, so tips is
  // not to be used after the card is built.
  std::vector<AnyView> tips;
  for (const char* tip : {"从侧边栏的终端图标随时打开面板。", "为不同任务建立独立标签,互不干扰。", "主题会自动与编辑器同步,无需手动设置。"})
    tips.push_back(HStack({Symbol("lightbulb.fill").font(Font::system(13, FontWeight::regular)).foregroundColor(theme->warning()),
                           Text(localized(tip)).font(AppTypography::caption).foregroundColor(theme->textSecondary())},
                          {.alignment = VerticalAlignment::top, .spacing = 10}));
  AppCard card{.style = AppCardStyle::subtle, .cornerRadius = 12, .padding = {16, 16, 16, 16}, .showShadow = true,
               .shadowIntensity = 1, .glowColor = std::nullopt, .borderIntensity = 0.08,
               .content = VStack(std::move(tips), {.alignment = HorizontalAlignment::leading, .spacing = 10})};
  // The second argument of landingAppear rises by 0.05 per block in page order, from 0 for the
  // hero to 0.15 for the tips; a block added in between should fit into that sequence. The local
  // blocks are moved in here and are spent afterwards.
  return VStack({landingAppear(AnyView(std::move(hero)), 0),
                 landingAppear(AnyView(LandingSection{localized("核心能力"), "square.grid.2x2", localized("为开发者打造的终端体验"), 14,
                                                      AnyView(std::move(features))}),
                               0.05),
                 landingAppear(AnyView(LandingSection{localized("快捷键"), "keyboard", localized("高效管理你的标签页"), 14,
                                                      AnyView(std::move(shortcuts))}),
                               0.1),
                 landingAppear(AnyView(LandingSection{localized("使用提示"), "lightbulb", std::nullopt, 14, AnyView(std::move(card))}), 0.15)},
                {.alignment = HorizontalAlignment::leading, .spacing = 22});
}

// Four numbered sections: overview, interface with the figure, basic operations and notes. The
// section numbers and the "Figure 1" caption are literals, so inserting a section or figure means
// renumbering those after it. The Ctrl+Tab note repeats what the landing page's shortcut list
// says, and the two should change together.
AnyView TerminalManualView::body(ViewContext& context) const {
  const auto theme = observeTheme(context).wrappedValue();
  // Localizes the literals while building the list, so the view holds the finished texts and not
  // the initializer list, which lives no longer than the call.
  auto bullets = [](std::initializer_list<const char*> texts) {
    ManualBulletList list;
    for (const char* text : texts) list.items.push_back({.text = localized(text)});
    return AnyView(std::move(list));
  };
  // The steps use their own list type, apart from the bullets, because their order carries
  // meaning: open the tab, create a session, then switch or close.
  ManualStepList steps;
  for (const char* text : {"Open the Terminal tab.", "Click + in the tab bar to create a new terminal session.",
                           "Click a tab to switch between sessions; use the close button on a tab to end it.",
                           "When a project is open, new sessions start in the project directory."})
    steps.items.push_back({.text = localized(text)});
  // The colour scheme is taken from the context's environment and passed to schematic along with
  // the theme, since the drawing has no context of its own. The frame at the end caps the column
  // at 620 and keeps it at the leading edge in a wider window.
  return VStack({AnyView(ManualHeader{localized("Terminal"), localized("User Manual")}),
                 AnyView(ManualSectionHeader{1, localized("Overview")}),
                 Text(localized("This manual covers the interface and basic operations of the Terminal: creating terminal sessions, "
                                "switching between tabs, and running commands."))
                     .font(AppTypography::subheadline)
                     .foregroundColor(theme->textPrimary())
                     .fixedSize(false, true),
                 AnyView(ManualSectionHeader{2, localized("Interface")}),
                 bullets({"Tab bar: shows one tab per terminal session; click a tab to switch, and use the close button on a tab to "
                          "end it. The + button creates a new session.",
                          "Terminal area: the working area of the current session, where commands are entered and output is displayed.",
                          "When no terminals are open, an empty-state hint is shown.",
                          "The bottom panel also provides a Terminal tab whose sessions are separate from those in the view container."}),
                 AnyView(ManualFigure{localized("Figure 1: Interface layout"), schematic(*theme, context.environment().colorScheme)}),
                 AnyView(ManualSectionHeader{3, localized("Basic Operations")}), AnyView(std::move(steps)),
                 AnyView(ManualSectionHeader{4, localized("Notes")}),
                 bullets({"Disabling the plugin ends all terminal sessions; save your work first.",
                          "Sessions in the bottom panel and in the view container are independent of each other.",
                          "While the terminal has the keyboard focus, Tab goes to the shell; Ctrl+Tab moves the focus on to the "
                          "next control and Ctrl+Shift+Tab back to the previous one."})},
                {.alignment = HorizontalAlignment::leading, .spacing = 22})
      .frame(FlexibleFrame{.maxWidth = 620, .alignment = Alignment::leading()});
}

}  // namespace kivo::terminal_plugin
