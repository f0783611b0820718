/*
 * Draws the pictures of a setup guide for two editors as small mock windows made of ordinary
 * views, with no image files. ACPGuideIllustration::body picks an illustration by app id and step;
 * the illustration builds its content from the helpers and passes it to a window view, which adds
 * a title bar and goes through windowFrame to clip and outline it. Colours come mostly from the
 * theme read through the view context, so a picture follows the current theme. Buttons, menus and
 * fields are drawn only and carry no action. The illustrations set fixed heights, and content that
 * is taller gets cut at the window's outline.
 */
#include "PluginACP/ACPGuideIllustrations.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::plugin_acp {

using namespace ui_core;

namespace {

// The window-control dots keep the platform's colours under every theme.
constexpr Color controlRed{1.0, 0.231, 0.188, 1};
constexpr Color controlYellow{1.0, 0.8, 0.0, 1};
constexpr Color controlGreen{0.204, 0.78, 0.349, 1};

// Goes through the context of the view being built, which is why each body that needs theme
// colours takes a ViewContext.
kivo_ui::UIThemePtr readTheme(ViewContext& context) { return kivo_ui::observeTheme(context).wrappedValue(); }

// A fixed horizontal space for use inside a row. Its height is 0, so it can't make the row taller.
AnyView gap(double width) { return Spacer(0).frame(width, 0.0); }

// The string is a localisation key. Text that must appear exactly as written, such as a typed
// command or a file name, uses Text instead.
AnyView label(const std::string& key, Font font, Color color) { return LocalizedText(key).font(font).foregroundColor(color); }

// Only strokes a border over the content, with no fill and no clipping. A background has to be on
// the content before it is passed in.
AnyView outlined(AnyView content, double radius, Color stroke, double width) {
  return content.overlay(Shape(ShapeOutline::roundedRectangle(radius), std::nullopt, stroke, StrokeStyle{.lineWidth = width}));
}

// A miniature window: the title bar over the content on the surface colour, clipped to a radius-8
// outline with a 1-point divider line. The content takes the height the window is given, so a
// window framed lower than its content clips the content at its outline instead of growing.
AnyView windowFrame(const kivo_ui::KivoUITheme& ui, AnyView bar, const AnyView& content, double backgroundOpacity) {
  // One outline serves for both the clip and the border, so the line follows the cut edge. The
  // border is laid on after clipShape, so that clip does not apply to the line itself.
  const ShapeOutline outline = ShapeOutline::roundedRectangle(8);
  return VStack({std::move(bar), content.frame(FlexibleFrame{.minHeight = 0, .maxHeight = infinity, .alignment = Alignment::top()})},
                {.spacing = 0})
      .background(Rectangle(ui.surface().withOpacity(backgroundOpacity)))
      .clipShape(outline)
      .overlay(Shape(outline, std::nullopt, ui.divider(), StrokeStyle{.lineWidth = 1}))
      .clipped();
}

// A placeholder line of source text: a bar of the given size, then free room.
AnyView codeBar(double width, double height, Color fill) {
  // The trailing spacer takes the rest of the row and holds the bar at the leading edge, so bars
  // of different widths start at the same place.
  return HStack({RoundedRectangle(2, fill).frame(width, height), Spacer()}, {.spacing = 4});
}

// Shows a command palette open over a faded editor. It has no fields, so any two values compare
// equal; only the theme changes what is drawn.
struct ZedCommandPaletteIllustration {
  bool operator==(const ZedCommandPaletteIllustration&) const = default;
  AnyView body(ViewContext& context) const {
    const auto ui = readTheme(context);
    std::vector<AnyView> bars;
    // Gives widths of 70, 90 and 110 with opacities of 0.12, 0.18 and 0.12, so the rows look like
    // uneven lines of code.
    for (int i = 0; i < 3; ++i) bars.push_back(codeBar(70 + 20 * i, 5, ui->textSecondary().withOpacity(0.12 + 0.06 * (i % 2))));
    AnyView editor = VStack(std::move(bars), {.alignment = HorizontalAlignment::leading, .spacing = 3}).padding(8).opacity(0.5);
    // The command to be typed is set in a HighlightBox, which marks the part of the picture that
    // the step is about.
    AnyView query = HStack({Symbol("magnifyingglass").font(Font::system(9, FontWeight::regular)).foregroundColor(ui->textSecondary()),
                            gap(4),
                            AnyView(HighlightBox{Text("agent: open settings")
                                                     .font(Font::system(10, FontWeight::regular, FontDesign::monospaced))
                                                     .foregroundColor(ui->textPrimary())
                                                     .padding(EdgeInsets{2, 5, 2, 5})}),
                            Spacer()});
    AnyView result = HStack({Symbol("terminal").font(Font::system(9, FontWeight::regular)).foregroundColor(ui->primary()),
                             Text("Agent: Open Settings").font(Font::system(9, FontWeight::regular)).foregroundColor(ui->textPrimary()),
                             Spacer()},
                            {.spacing = 5})
                         .padding(EdgeInsets{0, 5, 0, 5});
    // Modifier order matters: the inner padding lies within the background and border, while the
    // last padding lies outside them and keeps the palette away from the window's edge.
    AnyView palette = outlined(VStack({query, result}, {.alignment = HorizontalAlignment::leading, .spacing = 5})
                                   .padding(8)
                                   .background(Rectangle(ui->surface())),
                               5, ui->divider(), 0.5)
                          .padding(8);
    // The width is left open and the height is set to 140. The spacer takes up spare height, so
    // editor and palette stay at the top.
    return AnyView(MockWindow{"main.swift \u2014 Zed", VStack({editor, palette, Spacer()}, {.spacing = 0})}).frame(std::nullopt, 140.0);
  }
};

// Shows the agent settings page with its add button highlighted and the button's menu already
// open, so that one picture covers both clicks.
struct ZedAddAgentIllustration {
  bool operator==(const ZedAddAgentIllustration&) const = default;
  AnyView body(ViewContext& context) const {
    const auto ui = readTheme(context);
    AnyView heading = label("Agent Servers", Font::system(11, FontWeight::semibold), ui->textPrimary());
    AnyView builtIn = HStack({Circle(ui->textSecondary().withOpacity(0.3)).frame(12.0, 12.0),
                              label("Zed Agent", Font::system(9, FontWeight::regular), ui->textSecondary()), Spacer()});
    AnyView add = AnyView(HighlightBox{HStack({Symbol("plus").font(Font::system(9, FontWeight::bold)).foregroundColor(ui->primary()),
                                               label("Add Agent", Font::system(10, FontWeight::medium), ui->primary()), Spacer()})
                                           .padding(EdgeInsets{4, 7, 4, 7})});
    // The tint marks this entry as the one to choose. The other entry gets the same 6-point side
    // padding but no tint, which keeps the two texts in line.
    AnyView selected = label("Add Custom Agent", Font::system(9, FontWeight::medium), ui->primary())
                           .padding(EdgeInsets{3, 6, 3, 6})
                           .background(Rectangle(ui->primary().withOpacity(0.12)))
                           .clipShape(ShapeOutline::roundedRectangle(3));
    AnyView other = label("Install from Registry\u2026", Font::system(9, FontWeight::regular), ui->textSecondary())
                        .padding(EdgeInsets{0, 6, 0, 6});
    AnyView menu = outlined(VStack({selected, other}, {.alignment = HorizontalAlignment::leading, .spacing = 3})
                                .padding(5)
                                .background(Rectangle(ui->surface())),
                            4, ui->divider(), 0.5)
                       .padding(EdgeInsets{0, 0, 0, 6});
    // The menu sits in a row behind a spacer, which pushes it to the far side, away from the
    // leading-aligned heading and button.
    AnyView content = VStack({heading, builtIn, add, HStack({Spacer(), menu}), Spacer()},
                             {.alignment = HorizontalAlignment::leading, .spacing = 8})
                          .padding(10)
                          .frame(FlexibleFrame{.maxWidth = infinity, .alignment = Alignment::leading()});
    return AnyView(MockWindow{"Agent Settings \u2014 Zed", content}).frame(std::nullopt, 155.0);
  }
};

// Shows the settings file as text, with the lines that matter to the reader standing out from the
// rest.
struct ZedSettingsJsonIllustration {
  bool operator==(const ZedSettingsJsonIllustration&) const = default;
  AnyView body(ViewContext& context) const {
    const auto ui = readTheme(context);
    std::vector<AnyView> lines;
    // Each indent level is 10 points, so indent 2 starts 20 points in. A marked line gets full
    // text colour and a tinted background; the others are faded to half opacity on a clear one.
    // The spacer in the row stretches it, so the tint runs across the width and not just behind
    // the text.
    for (const auto& line : zedSettingsLines)
      lines.push_back(HStack({gap(10.0 * line.indent),
                              Text(line.text)
                                  .font(Font::system(8, FontWeight::regular, FontDesign::monospaced))
                                  .foregroundColor(line.marked ? ui->textPrimary() : ui->textSecondary().withOpacity(0.5)),
                              Spacer()},
                             {.spacing = 0})
                          .padding(EdgeInsets{0.5, 0, 0.5, 0})
                          .background(Rectangle(line.marked ? ui->primary().withOpacity(0.08) : clearColor)));
    // Takes the height left under the last line, so the text stays at the top of the window.
    lines.push_back(Spacer());
    AnyView content = VStack(std::move(lines), {.alignment = HorizontalAlignment::leading, .spacing = 1})
                          .padding(8)
                          .frame(FlexibleFrame{.maxWidth = infinity, .alignment = Alignment::leading()});
    return AnyView(MockWindow{"settings.json \u2014 Zed", content}).frame(std::nullopt, 155.0);
  }
};

// Shows an editor next to an agent panel, with the panel's agent selector as the highlighted part.
struct ZedAgentPanelIllustration {
  bool operator==(const ZedAgentPanelIllustration&) const = default;
  AnyView body(ViewContext& context) const {
    const auto ui = readTheme(context);
    std::vector<AnyView> bars;
    // Widths grow from 50 to 106 in steps of 14, while the opacity runs 0.12, 0.16, 0.20 and then
    // starts again.
    for (int i = 0; i < 5; ++i) bars.push_back(codeBar(50 + 14 * i, 4, ui->textSecondary().withOpacity(0.12 + 0.04 * (i % 3))));
    bars.push_back(Spacer());
    // The unlimited width lets the editor take whatever the panel, fixed at 130 points, leaves
    // over.
    AnyView editor = VStack(std::move(bars), {.alignment = HorizontalAlignment::leading, .spacing = 3})
                         .padding(8)
                         .frame(FlexibleFrame{.maxWidth = infinity});
    AnyView header = HStack({label("Agent Panel", Font::system(9, FontWeight::semibold), ui->textPrimary()), Spacer(),
                             Symbol("plus").font(Font::system(8, FontWeight::regular)).foregroundColor(ui->textSecondary())});
    AnyView selector = AnyView(HighlightBox{
        HStack({Circle(ui->primary()).frame(6.0, 6.0),
                Text("Kivo").font(Font::system(9, FontWeight::semibold)).foregroundColor(ui->primary()), Spacer(),
                Symbol("chevron.down").font(Font::system(7, FontWeight::regular)).foregroundColor(ui->textSecondary())})
            .padding(EdgeInsets{4, 5, 4, 5})});
    AnyView input = HStack({RoundedRectangle(3, ui->surface()).frame(std::nullopt, 12.0),
                            Symbol("arrow.up.circle.fill").font(Font::system(10, FontWeight::regular)).foregroundColor(ui->primary())},
                           {.spacing = 4});
    // The plain tinted bars between selector and input row stand in for conversation content. They
    // have a height but no width of their own, so they fill the panel.
    AnyView panel = VStack({header, selector, RoundedRectangle(4, ui->primary().withOpacity(0.12)).frame(std::nullopt, 18.0),
                            RoundedRectangle(4, ui->textSecondary().withOpacity(0.1)).frame(std::nullopt, 12.0), input, Spacer()},
                           {.alignment = HorizontalAlignment::leading, .spacing = 6})
                        .padding(8)
                        .frame(130.0, std::nullopt)
                        .background(Rectangle(ui->surface().withOpacity(0.4)));
    // The divider fixes only its width, at half a point; with no height given it runs the full
    // height of the row.
    AnyView content = HStack({editor, Rectangle(ui->divider()).frame(0.5, std::nullopt), panel}, {.spacing = 0});
    return AnyView(MockWindow{"main.swift \u2014 Zed", content}).frame(std::nullopt, 150.0);
  }
};

// Fixed colours, like the window dots: the gray is for the line beside the settings sidebar, the
// orange for the source file symbol. Neither follows the theme.
constexpr Color frameworkGray{0.557, 0.557, 0.576, 1};
constexpr Color frameworkOrange{1.0, 0.584, 0.0, 1};

// Sets the proportional system font, on symbols as well as text. Monospaced text has to set its
// font directly.
AnyView sized(AnyView view, double size, FontWeight weight = FontWeight::regular) { return view.font(Font::system(size, weight)); }

// Pairs of row title and symbol name, built on the first call and shared from then on. The sidebar
// uses the titles as row ids, so they must be distinct, and it selects the row titled
// "Intelligence"; renaming that entry here alone would leave no row selected.
const std::vector<std::pair<std::string, std::string>>& xcodeSettingsSidebar() {
  static const std::vector<std::pair<std::string, std::string>> items{
      {"General", "gearshape"},          {"Accounts", "person.crop.circle"},
      {"Behaviors", "bolt"},             {"Navigation", "arrow.left.arrow.right"},
      {"Text Editing", "textformat"},    {"Key Bindings", "keyboard"},
      {"Fonts & Colors", "textformat.size"}, {"Source Control", "arrow.triangle.branch"},
      {"Components", "square.stack.3d.up"}, {"Locations", "folder"},
      {"Intelligence", "sparkles"},
  };
  return items;
}

// Shared by the two settings steps and by the add-agent step, where it forms the backdrop. It sets
// no height, since the callers need different ones (235 and 245).
AnyView xcodeSettingsWindow(bool highlightAddAgent) {
  return AnyView(XcodeRealWindow{"Xcode Settings", HStack({AnyView(XcodeRealSidebar{xcodeSettingsSidebar()}),
                                                           Rectangle(frameworkGray.withOpacity(0.25)).frame(0.5, std::nullopt),
                                                           AnyView(XcodeRealIntelligencePane{highlightAddAgent})},
                                                          {.spacing = 0})});
}

// Serves two steps that differ only in the flag. The defaulted comparison includes the flag, so
// the views of those steps compare unequal.
struct XcodeSettingsIllustrationReal {
  bool highlightAddAgent = false;
  bool operator==(const XcodeSettingsIllustrationReal&) const = default;
  AnyView body() const { return xcodeSettingsWindow(highlightAddAgent).frame(std::nullopt, 235.0); }
};

// Shows the form for adding an agent as a sheet over the settings window.
struct XcodeAddAgentIllustrationReal {
  bool operator==(const XcodeAddAgentIllustrationReal&) const = default;
  AnyView body(ViewContext& context) const {
    const auto ui = readTheme(context);
    const ShapeOutline outline = ShapeOutline::roundedRectangle(8);
    // The sheet is fixed at 330 by 222 points, which leaves 23 points of the 245-point picture for
    // the margins above and below. The shadow comes after clipShape, because a clip applied later
    // would cut it off.
    AnyView sheet =
        VStack({sized(Text("Add an ACP Agent"), 12, FontWeight::semibold).foregroundColor(ui->textPrimary()),
                sized(LocalizedText("Add an agent that supports the Agent Client Protocol (ACP)."), 7.5).foregroundColor(ui->textSecondary()),
                sized(LocalizedText("Learn more about ACP agents\u2026"), 7.5).foregroundColor(ui->primary()),
                AnyView(XcodeRealFormField{"Name", "Kivo", false}),
                AnyView(XcodeRealFormField{"Executable", "/Applications/Kivo.app/Contents/MacOS/kivo-acp", false}),
                AnyView(XcodeRealFormField{"Interpreter", "Optional", true}),
                AnyView(XcodeRealFormField{"Arguments", "Optional", true}),
                HStack({sized(LocalizedText("Environment Variables"), 8.5).foregroundColor(ui->textSecondary()), Spacer(),
                        sized(Symbol("plus.circle"), 9).foregroundColor(ui->primary())}),
                HStack({Spacer(), AnyView(XcodeRealButton{"Cancel", false}), AnyView(XcodeRealButton{"Add", true})})},
               {.alignment = HorizontalAlignment::leading, .spacing = 6})
            .padding(13)
            .frame(330.0, 222.0)
            .background(Rectangle(ui->surface()))
            .clipShape(outline)
            .overlay(Shape(outline, std::nullopt, ui->divider(), StrokeStyle{.lineWidth = 1}))
            .shadow(ShadowStyle{.color = blackColor.withOpacity(0.22), .radius = 12, .x = 0, .y = 5});
    // Layers are given from back to front: the settings window, a black veil at 0.2 opacity to dim
    // it, then the sheet, which stays at full brightness because it lies above the veil.
    return ZStack({xcodeSettingsWindow(true), Rectangle(blackColor.withOpacity(0.2)), sheet}).frame(std::nullopt, 245.0);
  }
};

// Shows a project window with three columns, the last of which has the list of agents open with
// one chosen.
struct XcodeAgentPickerIllustrationReal {
  bool operator==(const XcodeAgentPickerIllustrationReal&) const = default;
  AnyView body(ViewContext& context) const {
    const auto ui = readTheme(context);
    // Its 25 points come on top of the window's own 25-point title bar, so 185 of the 235 points
    // remain for the columns.
    AnyView toolbar = HStack({Symbol("sidebar.leading"), sized(Text("MyProject"), 8.5, FontWeight::medium), Spacer(),
                              sized(Text("My Mac"), 7.5).foregroundColor(ui->textSecondary()), AnyView(XcodeRealButton{"\u25B6", false}),
                              sized(Symbol("wand.and.stars"), 10).foregroundColor(ui->primary())},
                             {.spacing = 7})
                          .padding(EdgeInsets{0, 9, 0, 9})
                          .frame(std::nullopt, 25.0)
                          .background(Rectangle(ui->surface()));
    // The size-7 font set on the whole column is meant for the symbols, which have none of their
    // own; the texts set theirs through sized. Width and height are framed in two steps: a fixed
    // width of 104 first, then a frame that fills the height with the rows at the top.
    AnyView navigator =
        VStack({sized(Text("PROJECT NAVIGATOR"), 6.5, FontWeight::semibold).foregroundColor(ui->textSecondary()),
                HStack({Symbol("chevron.down"), Symbol("folder.fill").foregroundColor(ui->primary()),
                        sized(Text("MyProject"), 8.5, FontWeight::medium)},
                       {.spacing = 4}),
                HStack({gap(9), Symbol("swift").foregroundColor(frameworkOrange), sized(Text("ContentView.swift"), 7.5)}, {.spacing = 4}),
                Spacer()},
               {.alignment = HorizontalAlignment::leading, .spacing = 4})
            .font(Font::system(7, FontWeight::regular))
            .padding(8)
            .frame(104.0, std::nullopt)
            .frame(FlexibleFrame{.maxHeight = infinity, .alignment = Alignment::topLeading()})
            .background(Rectangle(ui->surface().withOpacity(0.38)));
    // The loop below runs to a literal 5, so a line added or removed here needs the same change
    // there.
    static const char* const sample[] = {"struct ContentView: View {", "    var body: some View {", "        Text(\"Hello, world!\")",
                                         "    }", "}"};
    std::vector<AnyView> editorRows{sized(Text("ContentView.swift"), 8.5, FontWeight::medium).foregroundColor(ui->textPrimary())};
    // The index counts from 0 and the number shown from 1. Numbers sit in a 13-point column
    // aligned to its trailing edge, so the code beside them starts at one position. Row 2, the
    // line that draws the text, gets the accent colour.
    for (int i = 0; i < 5; ++i)
      editorRows.push_back(
          HStack({Text(std::to_string(i + 1))
                      .font(Font::system(6.5, FontWeight::regular, FontDesign::monospaced))
                      .foregroundColor(ui->textSecondary().withOpacity(0.45))
                      .frame(13.0, std::nullopt, Alignment::trailing()),
                  Text(sample[i])
                      .font(Font::system(7, FontWeight::regular, FontDesign::monospaced))
                      .foregroundColor(i == 2 ? ui->primary() : ui->textSecondary()),
                  Spacer()},
                 {.spacing = 5})
              .id(i));
    editorRows.push_back(Spacer());
    AnyView editor = VStack(std::move(editorRows), {.alignment = HorizontalAlignment::leading, .spacing = 4})
                         .padding(8)
                         .frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()});
    // One value used twice in the row of columns, once on each side of the editor.
    AnyView hairline = Rectangle(ui->divider()).frame(0.5, std::nullopt);
    AnyView conversation = HStack({Symbol("plus"), sized(Text("New Conversation"), 7.5, FontWeight::medium), Spacer(), Symbol("chevron.down")},
                                  {.spacing = 5})
                               .foregroundColor(ui->primary())
                               .padding(6)
                               .background(RoundedRectangle(5, ui->primary().withOpacity(0.12)));
    // The chosen agent has a tinted background and a check mark. The other row has the same
    // 6-point side padding without the tint, so the circles of both rows line up.
    AnyView agents =
        VStack({sized(LocalizedText("Agents"), 7, FontWeight::semibold).foregroundColor(ui->textSecondary()),
                HStack({Circle(ui->primary()).frame(9.0, 9.0), sized(Text("Kivo"), 8, FontWeight::medium), Spacer(),
                        Symbol("checkmark").foregroundColor(ui->primary())},
                       {.spacing = 5})
                    .padding(6)
                    .background(RoundedRectangle(4, ui->primary().withOpacity(0.12))),
                HStack({Circle(ui->textSecondary().withOpacity(0.35)).frame(9.0, 9.0), sized(Text("Codex"), 8), Spacer()}, {.spacing = 5})
                    .padding(EdgeInsets{0, 6, 0, 6})},
               {.alignment = HorizontalAlignment::leading, .spacing = 4})
            .padding(6)
            .background(Rectangle(ui->surface()))
            .overlay(Shape(ShapeOutline::roundedRectangle(5), std::nullopt, ui->divider(), StrokeStyle{.lineWidth = 0.5}));
    AnyView assistant =
        VStack({HStack({sized(LocalizedText("Coding Assistant"), 9, FontWeight::semibold).foregroundColor(ui->textPrimary()), Spacer(),
                        sized(Symbol("plus"), 8)}),
                conversation, agents, Spacer()},
               {.alignment = HorizontalAlignment::leading, .spacing = 6})
            .padding(8)
            .frame(154.0, std::nullopt)
            .frame(FlexibleFrame{.maxHeight = infinity, .alignment = Alignment::topLeading()})
            .background(Rectangle(ui->surface().withOpacity(0.45)));
    // The fixed parts take 104 + 154 points for the outer columns and 2 × 0.5 for the hairlines,
    // 259 in all; the editor gets the rest. In a window 500 points wide that is 241.
    AnyView main = HStack({navigator, hairline, editor, hairline, assistant}, {.spacing = 0});
    return AnyView(XcodeRealWindow{"MyProject \u2014 Xcode", VStack({toolbar, main}, {.spacing = 0})}).frame(std::nullopt, 235.0);
  }
};

}  // namespace

// The dots take 3 × 9 + 2 × 6 = 39 points on one side. The 46-point gap on the other side offsets
// them, so the two spacers leave the title near the middle.
AnyView MockWindow::body(ViewContext& context) const {
  const auto ui = readTheme(context);
  AnyView bar = HStack({Circle(controlRed.withOpacity(0.8)).frame(9.0, 9.0), Circle(controlYellow.withOpacity(0.8)).frame(9.0, 9.0),
                        Circle(controlGreen.withOpacity(0.8)).frame(9.0, 9.0), Spacer(),
                        Text(title).font(Font::system(10, FontWeight::medium)).foregroundColor(ui->textSecondary()), Spacer(), gap(46)},
                       {.spacing = 6})
                    .padding(EdgeInsets{7, 10, 7, 10})
                    .background(Rectangle(ui->surface()));
  // The theme pointer is dereferenced only for the call; windowFrame takes the colours it needs
  // and keeps no reference to the theme.
  return windowFrame(*ui, std::move(bar), content, 0.6);
}

// Puts a light tint behind the content and a border around it. Here clipShape comes last and so
// applies to the border as well, unlike in windowFrame, where the border is added after the clip.
// It adds no padding; callers pad the content first, or the border would touch it.
AnyView HighlightBox::body(ViewContext& context) const {
  const auto ui = readTheme(context);
  const ShapeOutline outline = ShapeOutline::roundedRectangle(5);
  return content.background(Rectangle(ui->primary().withOpacity(0.12)))
      .overlay(Shape(outline, std::nullopt, ui->primary(), StrokeStyle{.lineWidth = 1.5}))
      .clipShape(outline);
}

// Differs from MockWindow in having smaller dots, a bar of fixed height and a symbol at the far
// end where the other has an empty gap. The fixed 25 points let callers work out the room left for
// content.
AnyView XcodeRealWindow::body(ViewContext& context) const {
  const auto ui = readTheme(context);
  AnyView bar = HStack({Circle(controlRed.withOpacity(0.85)).frame(8.0, 8.0), Circle(controlYellow.withOpacity(0.85)).frame(8.0, 8.0),
                        Circle(controlGreen.withOpacity(0.85)).frame(8.0, 8.0), Spacer(),
                        Text(title).font(Font::system(9, FontWeight::medium)).foregroundColor(ui->textSecondary()), Spacer(),
                        sized(Symbol("ellipsis.circle"), 10).foregroundColor(ui->textSecondary().withOpacity(0.7))},
                       {.spacing = 5})
                    .padding(EdgeInsets{0, 10, 0, 10})
                    .frame(std::nullopt, 25.0)
                    .background(Rectangle(ui->surface()));
  return windowFrame(*ui, std::move(bar), content, 0.72);
}

AnyView XcodeRealSidebar::body(ViewContext& context) const {
  const auto ui = readTheme(context);
  std::vector<AnyView> rows;
  for (const auto& [title, symbol] : items) {
    // The selection is fixed by title and not passed in, so each settings picture shows the same
    // page as open.
    const bool selected = title == "Intelligence";
    // The icon column is 12 points wide whatever the symbol's own width, so the titles line up.
    // For accessibility, icon and title are combined into one element that carries the selected
    // state; without that the selection would show only in the colours.
    rows.push_back(HStack({sized(Symbol(symbol), 8).frame(12.0, std::nullopt), sized(Text(title), 8.5), Spacer()}, {.spacing = 6})
                       .foregroundColor(selected ? ui->textPrimary() : ui->textSecondary())
                       .padding(EdgeInsets{0, 6, 0, 6})
                       .frame(std::nullopt, 18.0)
                       .background(RoundedRectangle(4, selected ? ui->primary().withOpacity(0.18) : clearColor))
                       .accessibilityElement(AccessibilityChildBehavior::combine)
                       .accessibilitySelected(selected)
                       .id(title));
  }
  // The width is fixed at 126 points, while the height fills what the window offers, so the
  // background reaches the bottom even when the rows do not.
  return VStack(std::move(rows), {.alignment = HorizontalAlignment::leading, .spacing = 2})
      .padding(EdgeInsets{8, 6, 8, 6})
      .frame(126.0, std::nullopt)
      .frame(FlexibleFrame{.maxHeight = infinity, .alignment = Alignment::top()})
      .background(Rectangle(ui->surface().withOpacity(0.55)));
}

// When filled, background and border share the primary colour, so no separate edge shows and the
// text switches to the colour meant for that ground. Otherwise the divider colour outlines a
// surface-coloured button. Both forms have the same padding and so the same size for the same
// title.
AnyView XcodeRealButton::body(ViewContext& context) const {
  const auto ui = readTheme(context);
  const ShapeOutline outline = ShapeOutline::roundedRectangle(4);
  return sized(Text(title), 8, FontWeight::medium)
      .foregroundColor(filled ? ui->textOnPrimary() : ui->textPrimary())
      .padding(EdgeInsets{3, 8, 3, 8})
      .background(Shape(outline, filled ? ui->primary() : ui->surface()))
      .overlay(Shape(outline, std::nullopt, filled ? ui->primary() : ui->divider(), StrokeStyle{.lineWidth = 0.5}));
}

// Shortens text to at most maxCharacters code points by replacing the middle with an ellipsis, so
// that both the start and the end of a long path stay readable. Lengths are counted in code
// points, not bytes or graphemes.
std::string middleElided(const std::string& text, std::size_t maxCharacters) {
  std::vector<std::size_t> starts;  // byte offset of each code point
  // In UTF-8 the bytes after the first of a character have the form 10xxxxxx. Skipping them
  // records one offset per code point, so the cuts below can't fall inside a character.
  for (std::size_t i = 0; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  // Text that fits is returned unchanged. Past this line there are more code points than
  // maxCharacters, which keeps the index starts[head] in range.
  if (starts.size() <= maxCharacters) return text;
  // With no room at all, not even the ellipsis fits. The early return also keeps the subtraction
  // below from wrapping around.
  if (maxCharacters == 0) return {};
  // One place is reserved for the ellipsis, which is a single code point although it takes three
  // bytes.
  const std::size_t kept = maxCharacters - 1;
  // An odd count gives the extra character to the head. For "abcdefghij" and 6, kept is 5, head 3
  // and tail 2, so the result is "abc…ij", six characters long.
  const std::size_t head = (kept + 1) / 2, tail = kept / 2;
  // With maxCharacters 1, head and tail are both 0 and only the ellipsis is left. The test on tail
  // is needed because starts[starts.size() - 0] would read past the end of the vector.
  return text.substr(0, starts[head]) + "\u2026" + (tail ? text.substr(starts[starts.size() - tail]) : std::string());
}

AnyView XcodeRealFormField::body(ViewContext& context) const {
  const auto ui = readTheme(context);
  // The same font object draws the text and supplies the size for the width estimate, so a changed
  // size carries through to both, and to the field's height.
  const Font font = Font::system(8.5, FontWeight::regular, FontDesign::monospaced);
  const Color color = placeholder ? ui->textSecondary().withOpacity(0.55) : ui->textPrimary();
  // A monospaced character is about 0.6 of the font size wide (rounded up to whole pixels when
  // drawn, hence 0.66); the value is cut to what fits.
  AnyView shown = GeometryReader([value = value, font, color](Size size) {
                    // At size 8.5 a character is taken as 5.61 points wide, so a 200-point field
                    // holds 35. The lower bound of 1 is applied before the cast, so a zero or
                    // negative width still gives a valid count. The closure has its own copy of
                    // value and does not depend on this view still existing when the size is
                    // known. The frame after it fixes the height at 10.625 points, since a
                    // geometry reader would otherwise take all the height on offer.
                    const auto fits = static_cast<std::size_t>(std::max(1.0, size.width / (font.pointSize() * 0.66)));
                    return Text(middleElided(value, fits))
                        .font(font)
                        .foregroundColor(color)
                        .lineLimit(1)
                        .frame(FlexibleFrame{.maxWidth = infinity, .alignment = Alignment::leading()});
                  }).frame(FlexibleFrame{.maxWidth = infinity, .minHeight = font.pointSize() * 1.25, .maxHeight = font.pointSize() * 1.25});
  // The label has a 70-point column aligned to its trailing edge, so the boxes of stacked fields
  // begin at the same position whatever the label's length.
  return HStack({sized(Text(label), 8.5).foregroundColor(ui->textSecondary()).frame(70.0, std::nullopt, Alignment::trailing()),
                 shown.padding(EdgeInsets{4, 6, 4, 6})
                     .background(Rectangle(ui->surface()))
                     .overlay(Shape(ShapeOutline::roundedRectangle(4), std::nullopt, ui->divider(), StrokeStyle{.lineWidth = 0.5}))},
                {.spacing = 7});
}

AnyView XcodeRealAgentRow::body(ViewContext& context) const {
  const auto ui = readTheme(context);
  // The frame on the stack limits the circle to 21 by 21 points with the symbol on top of it. The
  // spacer pushes the button to the far edge and keeps at least 4 points between it and the names.
  return HStack({ZStack({Circle(ui->primary().withOpacity(0.16)), sized(Symbol("sparkles"), 8).foregroundColor(ui->primary())}).frame(21.0, 21.0),
                 VStack({sized(Text(name), 8.5, FontWeight::medium).foregroundColor(ui->textPrimary()),
                         sized(Text(vendor), 7.5).foregroundColor(ui->textSecondary())},
                        {.alignment = HorizontalAlignment::leading, .spacing = 1}),
                 Spacer(4), AnyView(XcodeRealButton{"Get", false})},
                {.spacing = 7})
      .padding(EdgeInsets{2, 0, 2, 0});
}

AnyView XcodeRealIntelligencePane::body(ViewContext& context) const {
  const auto ui = readTheme(context);
  // Captures the local theme pointer by reference, so the lambda must stay inside this body. The
  // top padding sets each section off from the one before it.
  const auto heading = [&](const char* key) {
    return sized(LocalizedText(key), 9, FontWeight::semibold).foregroundColor(ui->textPrimary()).padding(EdgeInsets{4, 0, 0, 0});
  };
  const ShapeOutline addOutline = ShapeOutline::roundedRectangle(5);
  // The row has the same padding and the same background shape whether highlighted or not, only
  // with a clear fill in the second case, so nothing moves between the two settings steps.
  AnyView addAgent = HStack({sized(Symbol("plus.circle.fill"), 10), sized(LocalizedText("Add an Agent\u2026"), 8.5, FontWeight::medium), Spacer(0)},
                            {.spacing = 6})
                         .foregroundColor(ui->primary())
                         .padding(EdgeInsets{4, 6, 4, 6})
                         .background(Shape(addOutline, highlightAddAgent ? ui->primary().withOpacity(0.12) : clearColor));
  // An overlay does not take part in layout, so the border can be added without changing the row's
  // size.
  if (highlightAddAgent) addAgent = addAgent.overlay(Shape(addOutline, std::nullopt, ui->primary(), StrokeStyle{.lineWidth = 1.2}));
  // The knob is 11 points plus 1.5 of padding on each side, which equals the capsule's height of
  // 14. Trailing alignment puts it in the "on" position.
  AnyView toggle = Capsule(ui->primary())
                       .frame(25.0, 14.0)
                       .overlay(Circle(whiteColor).frame(11.0, 11.0).padding(1.5), Alignment::trailing());
  // The introduction uses fixedSize(false, true) to keep the offered width but take its full
  // height, so it wraps instead of being cut short. The accessibility identifier is attached to
  // the add row whether or not it is highlighted. The outer frame fills the pane and holds the
  // column at the top leading corner.
  return VStack(
             {sized(LocalizedText("Coding Intelligence"), 13, FontWeight::semibold).foregroundColor(ui->textPrimary()),
              sized(LocalizedText("Use built-in and third-party intelligence to work with your project files and code."), 8)
                  .foregroundColor(ui->textSecondary())
                  .fixedSize(false, true),
              sized(LocalizedText("About Intelligence in Xcode and privacy\u2026"), 8).foregroundColor(ui->primary()), heading("Agents"),
              AnyView(XcodeRealAgentRow{"Claude Agent", "Anthropic"}), AnyView(XcodeRealAgentRow{"Codex", "OpenAI"}),
              addAgent.accessibilityIdentifier("xcode.addAgent"), heading("Model Context Protocol"),
              HStack({VStack({sized(LocalizedText("Xcode Tools"), 8.5, FontWeight::medium).foregroundColor(ui->textPrimary()),
                              sized(LocalizedText("Allow external agents to use Xcode tools"), 7.5).foregroundColor(ui->textSecondary())},
                             {.alignment = HorizontalAlignment::leading, .spacing = 1}),
                      Spacer(0), toggle},
                     {.spacing = 7}),
              heading("Chat"),
              HStack({sized(LocalizedText("ChatGPT in Xcode"), 8.5).foregroundColor(ui->textPrimary()), Spacer(),
                      AnyView(XcodeRealButton{"Turn On", false})})},
             {.alignment = HorizontalAlignment::leading, .spacing = 6})
      .padding(12)
      .frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()});
}

AnyView ACPGuideIllustration::body() const {
  // The id must match exactly, including case, and steps count from 0. A step outside 0 to 3
  // leaves the switch and falls through to the empty view at the end.
  if (appId == "xcode") {
    switch (stepIndex) {
      // Steps 0 and 1 show the same window; the second adds the highlight on the add-agent row.
      case 0: return XcodeSettingsIllustrationReal{false};
      case 1: return XcodeSettingsIllustrationReal{true};
      case 2: return XcodeAddAgentIllustrationReal{};
      case 3: return XcodeAgentPickerIllustrationReal{};
      default: break;
    }
  }
  if (appId == "zed") {
    switch (stepIndex) {
      case 0: return ZedCommandPaletteIllustration{};
      case 1: return ZedAddAgentIllustration{};
      case 2: return ZedSettingsJsonIllustration{};
      case 3: return ZedAgentPanelIllustration{};
      default: break;
    }
  }
  // An unknown app or step draws nothing rather than failing, so a new guide step stays without a
  // picture until it has a case above.
  return EmptyView();
}

}  // namespace kivo::plugin_acp
