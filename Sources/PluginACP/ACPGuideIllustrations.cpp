#include "PluginACP/ACPGuideIllustrations.hpp"

#include <utility>
#include <vector>

#include "KivoUI/ContentViewSupport.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::plugin_acp {

using namespace ui_core;

namespace {

// The window-control dots keep the platform's colours under every theme.
constexpr Color controlRed{1.0, 0.231, 0.188, 1};
constexpr Color controlYellow{1.0, 0.8, 0.0, 1};
constexpr Color controlGreen{0.204, 0.78, 0.349, 1};

kivo_ui::UIThemePtr readTheme(ViewContext& context) { return kivo_ui::observeTheme(context).wrappedValue(); }

AnyView gap(double width) { return Spacer(0).frame(width, 0.0); }

AnyView label(const std::string& key, Font font, Color color) { return LocalizedText(key).font(font).foregroundColor(color); }

AnyView outlined(AnyView content, double radius, Color stroke, double width) {
  return content.overlay(Shape(ShapeOutline::roundedRectangle(radius), std::nullopt, stroke, StrokeStyle{.lineWidth = width}));
}

// A placeholder line of source text: a bar of the given size, then free room.
AnyView codeBar(double width, double height, Color fill) {
  return HStack({RoundedRectangle(2, fill).frame(width, height), Spacer()}, {.spacing = 4});
}

struct ZedCommandPaletteIllustration {
  bool operator==(const ZedCommandPaletteIllustration&) const = default;
  AnyView body(ViewContext& context) const {
    const auto ui = readTheme(context);
    std::vector<AnyView> bars;
    for (int i = 0; i < 3; ++i) bars.push_back(codeBar(70 + 20 * i, 5, ui->textSecondary().withOpacity(0.12 + 0.06 * (i % 2))));
    AnyView editor = VStack(std::move(bars), {.alignment = HorizontalAlignment::leading, .spacing = 3}).padding(8).opacity(0.5);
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
    AnyView palette = outlined(VStack({query, result}, {.alignment = HorizontalAlignment::leading, .spacing = 5})
                                   .padding(8)
                                   .background(Rectangle(ui->surface())),
                               5, ui->divider(), 0.5)
                          .padding(8);
    return AnyView(MockWindow{"main.swift \u2014 Zed", VStack({editor, palette, Spacer()}, {.spacing = 0})}).frame(std::nullopt, 140.0);
  }
};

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
    AnyView content = VStack({heading, builtIn, add, HStack({Spacer(), menu}), Spacer()},
                             {.alignment = HorizontalAlignment::leading, .spacing = 8})
                          .padding(10)
                          .frame(FlexibleFrame{.maxWidth = infinity, .alignment = Alignment::leading()});
    return AnyView(MockWindow{"Agent Settings \u2014 Zed", content}).frame(std::nullopt, 155.0);
  }
};

struct ZedSettingsJsonIllustration {
  bool operator==(const ZedSettingsJsonIllustration&) const = default;
  AnyView body(ViewContext& context) const {
    const auto ui = readTheme(context);
    std::vector<AnyView> lines;
    for (const auto& line : zedSettingsLines)
      lines.push_back(HStack({gap(10.0 * line.indent),
                              Text(line.text)
                                  .font(Font::system(8, FontWeight::regular, FontDesign::monospaced))
                                  .foregroundColor(line.marked ? ui->textPrimary() : ui->textSecondary().withOpacity(0.5)),
                              Spacer()},
                             {.spacing = 0})
                          .padding(EdgeInsets{0.5, 0, 0.5, 0})
                          .background(Rectangle(line.marked ? ui->primary().withOpacity(0.08) : clearColor)));
    lines.push_back(Spacer());
    AnyView content = VStack(std::move(lines), {.alignment = HorizontalAlignment::leading, .spacing = 1})
                          .padding(8)
                          .frame(FlexibleFrame{.maxWidth = infinity, .alignment = Alignment::leading()});
    return AnyView(MockWindow{"settings.json \u2014 Zed", content}).frame(std::nullopt, 155.0);
  }
};

struct ZedAgentPanelIllustration {
  bool operator==(const ZedAgentPanelIllustration&) const = default;
  AnyView body(ViewContext& context) const {
    const auto ui = readTheme(context);
    std::vector<AnyView> bars;
    for (int i = 0; i < 5; ++i) bars.push_back(codeBar(50 + 14 * i, 4, ui->textSecondary().withOpacity(0.12 + 0.04 * (i % 3))));
    bars.push_back(Spacer());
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
    AnyView panel = VStack({header, selector, RoundedRectangle(4, ui->primary().withOpacity(0.12)).frame(std::nullopt, 18.0),
                            RoundedRectangle(4, ui->textSecondary().withOpacity(0.1)).frame(std::nullopt, 12.0), input, Spacer()},
                           {.alignment = HorizontalAlignment::leading, .spacing = 6})
                        .padding(8)
                        .frame(130.0, std::nullopt)
                        .background(Rectangle(ui->surface().withOpacity(0.4)));
    AnyView content = HStack({editor, Rectangle(ui->divider()).frame(0.5, std::nullopt), panel}, {.spacing = 0});
    return AnyView(MockWindow{"main.swift \u2014 Zed", content}).frame(std::nullopt, 150.0);
  }
};

}  // namespace

AnyView MockWindow::body(ViewContext& context) const {
  const auto ui = readTheme(context);
  AnyView bar = HStack({Circle(controlRed.withOpacity(0.8)).frame(9.0, 9.0), Circle(controlYellow.withOpacity(0.8)).frame(9.0, 9.0),
                        Circle(controlGreen.withOpacity(0.8)).frame(9.0, 9.0), Spacer(),
                        Text(title).font(Font::system(10, FontWeight::medium)).foregroundColor(ui->textSecondary()), Spacer(), gap(46)},
                       {.spacing = 6})
                    .padding(EdgeInsets{7, 10, 7, 10})
                    .background(Rectangle(ui->surface()));
  const ShapeOutline outline = ShapeOutline::roundedRectangle(8);
  return VStack({bar, content}, {.spacing = 0})
      .background(Rectangle(ui->surface().withOpacity(0.6)))
      .clipShape(outline)
      .overlay(Shape(outline, std::nullopt, ui->divider(), StrokeStyle{.lineWidth = 1}))
      .clipped();
}

AnyView HighlightBox::body(ViewContext& context) const {
  const auto ui = readTheme(context);
  const ShapeOutline outline = ShapeOutline::roundedRectangle(5);
  return content.background(Rectangle(ui->primary().withOpacity(0.12)))
      .overlay(Shape(outline, std::nullopt, ui->primary(), StrokeStyle{.lineWidth = 1.5}))
      .clipShape(outline);
}

AnyView ACPGuideIllustration::body() const {
  if (appId == "zed") {
    switch (stepIndex) {
      case 0: return ZedCommandPaletteIllustration{};
      case 1: return ZedAddAgentIllustration{};
      case 2: return ZedSettingsJsonIllustration{};
      case 3: return ZedAgentPanelIllustration{};
      default: break;
    }
  }
  return EmptyView();
}

}  // namespace kivo::plugin_acp
