/*
 * Turns a scene name and a colour scheme into a view tree. galleryScene() tries the themed scenes
 * by prefix, then the rest by exact name; the builders in the unnamed namespace take their colours
 * from a Palette made per call. galleryEditing() is a separate step: it gives back a function to
 * run on the graph built from the same scene, which finds its field by the identifier set in
 * Fields::body(). A new scene needs an entry in both gallerySceneNames() and galleryScene(), as
 * neither is derived from the other.
 */
#include "KivoUIGallery/Gallery.hpp"

#include <QInputMethodEvent>

#include <array>
#include <string_view>

#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/ViewGraph.hpp"
#include "KivoUICore/Views.hpp"
#include "KivoUIGallery/ChartsGallery.hpp"
#include "KivoUIGallery/ContentGallery.hpp"
#include "KivoUIGallery/ControlsGallery.hpp"
#include "KivoUIGallery/GlassGallery.hpp"
#include "KivoUIQt/TextEditing.hpp"

namespace kivo::ui_qt {
namespace {

using namespace ui_core;

struct Palette {
  Color background, surface, text, secondary, separator, card;
  bool operator==(const Palette&) const = default;
};

Palette paletteFor(ColorScheme scheme) {
  if (scheme == ColorScheme::dark)
    return {{0.11, 0.11, 0.12, 1}, {0.16, 0.16, 0.18, 1}, {0.93, 0.93, 0.95, 1}, {0.6, 0.6, 0.65, 1}, {1, 1, 1, 0.08}, {0.2, 0.2, 0.22, 1}};
  return {{0.96, 0.96, 0.97, 1}, {1, 1, 1, 1}, {0.1, 0.1, 0.12, 1}, {0.45, 0.45, 0.5, 1}, {0, 0, 0, 0.08}, {1, 1, 1, 1}};
}

// row() uses one index for this list and for symbols, taken modulo the size of this one, so
// symbols needs at least as many entries.
constexpr std::array<std::string_view, 7> phrases = {
    "代码审查已完成，发现三处需要修改的地方",
    "Refactored the parser and added tests 🎉",
    "ビルドが成功しました。次のステップに進みます",
    "변경 사항을 저장하고 터미널을 다시 시작합니다",
    "הקובץ נשמר בהצלחה בתיקייה הראשית",
    "تم تحديث الإعدادات وإعادة تشغيل الخادم",
    "Mixed 混合 テキスト 한글 עברית عربي 👍🚀",
};
constexpr std::array<std::string_view, 7> symbols = {"doc", "checkmark", "terminal", "gear", "folder", "globe", "star"};

// The index counts from 0 and must not be negative, as it is cast to an unsigned type. Index 8
// gives 8 % 7 = 1: the second phrase with the check mark, labelled "#9", on the even rows'
// background.
AnyView row(int index, const Palette& palette) {
  const auto i = std::size_t(index) % phrases.size();
  return HStack({Symbol(std::string(symbols[i])).foregroundColor(palette.secondary).frame(18.0, 18.0),
                 VStack({Text(std::string(phrases[i])).foregroundColor(palette.text).lineLimit(1),
                         Text("#" + std::to_string(index + 1)).font(Font::system(TextStyle::caption)).foregroundColor(palette.secondary)},
                        {.alignment = HorizontalAlignment::leading, .spacing = 2})
                     .frame(FlexibleFrame{.maxWidth = infinity, .alignment = Alignment::leading()})},
                {.spacing = 10})
      .padding(EdgeInsets::symmetric(14, 8))
      .background(Rectangle(index % 2 ? palette.surface : palette.background))
      .overlay(Rectangle(palette.separator).frame(std::nullopt, 1.0), Alignment::bottom());
}

AnyView rows(const Palette& palette) {
  std::vector<int> indices(1000);
  for (int i = 0; i < 1000; ++i) indices[std::size_t(i)] = i;
  // An index is its own identity in ForEach, which works because 0 to 999 has no duplicates. The
  // closure copies the palette, as it is kept in the returned view, where a reference to the
  // argument could dangle.
  return ScrollView(LazyVStack(ForEach(std::move(indices), [](int i) { return i; }, [palette](int i) { return row(i, palette); }),
                               {.alignment = HorizontalAlignment::leading, .spacing = 0}))
      .background(Rectangle(palette.background));
}

AnyView glass(const Palette& palette) {
  const Color orange{1, 0.55, 0.2, 1}, violet{0.45, 0.3, 0.95, 1}, teal{0.1, 0.75, 0.7, 1};
  auto blob = [](Color color, double size, double x, double y) { return Circle(color).frame(size, size).offset(x, y); };
  // Later children are drawn over earlier ones, so the discs must precede the Material that blurs
  // them. The teal disc reaches 60 + 45 = 105 points from the centre, past the frame's 100, and
  // clipped() cuts it there.
  return ZStack({blob(orange, 120, -70, -30), blob(violet, 140, 60, 20), blob(teal, 90, 10, -60),
                 Material(BlurMaterial::thin, ShapeOutline::roundedRectangle(20))
                     .frame(280.0, 130.0)
                     .overlay(VStack({Text("Glass panel").font(Font::system(TextStyle::title2, FontWeight::semibold)).foregroundColor(palette.text),
                                      Text("背景をぼかすパネル · לוח זכוכית").foregroundColor(palette.secondary)},
                                     {.spacing = 6}))})
      .frame(340.0, 200.0)
      .clipped();
}

AnyView card(const Palette& palette) {
  const ShadowStyle shadow{{0, 0, 0, 0.18}, 10, 0, 6};
  // The padding is applied before the width, so 300 is the outer width and the content gets 300 -
  // 2 * 16 = 268 points. The title's unbounded width pushes the badge to the trailing edge.
  return VStack({HStack({Text("Shadowed card")
                             .font(Font::system(TextStyle::headline))
                             .foregroundColor(palette.text)
                             .frame(FlexibleFrame{.maxWidth = infinity, .alignment = Alignment::leading()}),
                         Text("NEW")
                             .font(Font::system(TextStyle::caption, FontWeight::bold))
                             .foregroundColor(whiteColor)
                             .padding(EdgeInsets::symmetric(8, 3))
                             .background(Capsule(LinearGradient::diagonal({{1, 0.35, 0.45, 1}, {0.55, 0.3, 1, 1}})))}),
                 Text("A card with a continuous-corner outline, a cached shadow and a gradient badge. 카드 🃏")
                     .foregroundColor(palette.secondary)},
                {.alignment = HorizontalAlignment::leading, .spacing = 8})
      .padding(16)
      .frame(300.0, std::nullopt)
      .background(RoundedRectangle(14, palette.card).shadow(shadow));
}

// A field in its chrome: a rounded, outlined surface.
AnyView fieldChrome(AnyView field, const Palette& palette) {
  // The padding comes first so that the surface and the outline enclose it. Both use radius 8 and
  // have to change together.
  return field.padding(EdgeInsets::symmetric(10, 7))
      .background(RoundedRectangle(8, palette.surface))
      .overlay(StrokeBorder(ShapeOutline::roundedRectangle(8), Color{palette.text.red, palette.text.green, palette.text.blue, 0.18}));
}

// A message field and an API-key field, each holding its text in its own state.
struct Fields {
  Palette palette;
  bool operator==(const Fields&) const { return true; }
  // The texts live in the context's state, and the fields write to them through bindings.
  // galleryEditing() searches for "gallery.message": renamed here alone, the picture would lose
  // its composed text without an error.
  AnyView body(ViewContext& context) const {
    auto message = context.state(std::string());
    auto key = context.state(std::string("sk-gallery-0042"));
    return VStack({Text("Text fields").font(Font::system(TextStyle::headline)).foregroundColor(palette.text),
                   fieldChrome(TextField("Message", message.binding()).foregroundColor(palette.text).accessibilityIdentifier("gallery.message"),
                               palette),
                   fieldChrome(SecureField("API key", key.binding()).foregroundColor(palette.text).accessibilityIdentifier("gallery.key"),
                               palette)},
                  {.alignment = HorizontalAlignment::leading, .spacing = 8})
        .frame(300.0, std::nullopt);
  }
};


// A button with its popover open, so the picture shows one (a window shows it in a popup window).
struct SharePopover {
  Palette palette;
  bool operator==(const SharePopover&) const = default;
  AnyView body(ViewContext& context) const {
    // Shared by the button, which flips it, and the popover, which gets a binding to it. It has to
    // start as true: a picture is one frame, with no click to open it.
    auto open = context.state(true);
    const Color accent{0.2, 0.45, 0.95, 1};
    const AnyView content =
        VStack({Text("Share this session · 링크 공유").font(Font::system(TextStyle::headline)).foregroundColor(palette.text),
                Text("kivo://s/7f3a-91c2").font(Font::system(TextStyle::caption)).foregroundColor(accent)},
               {.alignment = HorizontalAlignment::leading, .spacing = 4});
    return Button(HStack({Symbol("globe").foregroundColor(whiteColor).frame(14.0, 14.0), Text("Share").foregroundColor(whiteColor)},
                         {.spacing = 6})
                      .padding(EdgeInsets::symmetric(14, 6))
                      .background(Capsule(accent)),
                  [open] { open.set(!open.get()); })
        .popover(open.binding(), content, Edge::top)
        .accessibilityIdentifier("share");
  }
};

AnyView popoverSection(const Palette& palette) { return SharePopover{palette}; }

}  // namespace

// Gives an empty function for a scene with nothing to prepare, so test the result before calling
// it. "gallery" and "fields" share one function because both contain Fields.
std::function<void(ViewGraph&, TextEditing&)> galleryEditing(const std::string& name) {
  if (name == "charts") return [](ViewGraph& graph, TextEditing&) { hoverChartsScene(graph); };
  if (name != "gallery" && name != "fields") return {};
  return [](ViewGraph& graph, TextEditing& editing) {
    Node* field = graph.findByIdentifier("gallery.message");
    if (!field) return;
    // The events below name no field, so the focus is set before they are sent.
    graph.focus(field->id);
    // An input method commits the first words and composes the next one, its caret at the end.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("Meet in "));
    editing.event(&commit);
    const QString composing = QStringLiteral("とうきょう");
    // The cursor's start is a position in the composed text in UTF-16 units: 5 here, just past the
    // last character. Its length of 1 keeps the cursor visible; 0 would hide it.
    QInputMethodEvent compose(composing, {{QInputMethodEvent::Cursor, int(composing.size()), 1, {}}});
    editing.event(&compose);
  };
}

AnyView messageBubbleScene(ColorScheme scheme);  // MessageGallery.cpp
AnyView surfaceScene(ColorScheme scheme);        // MessageGallery.cpp

std::vector<std::string> gallerySceneNames() {
  std::vector<std::string> names{"gallery", "rows", "glass", "card", "fields", "content", "notices", "bubbles", "surfaces", "controls", "panels", "charts", "glassviews", "settings"};
  // A pack called midnight adds "content-midnight", "notices-midnight" and so on. The parentheses
  // make "-" + pack a string first; scene + "-" would try to add two pointers.
  for (const auto& pack : contentGalleryPackThemes())
    for (const char* scene : {"content", "notices", "controls", "panels"}) names.push_back(scene + ("-" + pack));
  return names;
}

std::optional<AnyView> galleryScene(const std::string& name, ColorScheme scheme) {
  const Palette palette = paletteFor(scheme);
  auto onBackground = [&](AnyView content) {
    return content.frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity}).background(Rectangle(palette.background));
  };
  // The content and control scenes, under the built-in theme or "-" and a pack theme.
  using Themed = std::optional<AnyView> (*)(ColorScheme, const std::string&);
  for (const auto& [prefix, scene] : {std::pair<std::string, Themed>{"content", contentGalleryScene},
                                      std::pair<std::string, Themed>{"notices", noticesGalleryScene},
                                      std::pair<std::string, Themed>{"controls", controlsGalleryScene},
                                      std::pair<std::string, Themed>{"panels", panelsGalleryScene}}) {
    // rfind() at position 0 tests only the start, and the "-" keeps out a name such as "contents".
    if (name != prefix && name.rfind(prefix + "-", 0) != 0) continue;
    // "controls-midnight" is cut after 8 + 1 characters and gives "midnight"; plain "controls"
    // gives an empty theme name. The result is returned even when it is nullopt, so an unknown
    // theme does not go on to the tests below.
    return scene(scheme, name.size() > prefix.size() ? name.substr(prefix.size() + 1) : std::string());
  }
  if (name == "rows") return rows(palette);
  if (name == "glass") return onBackground(glass(palette));
  if (name == "card") return onBackground(card(palette));
  if (name == "fields") return onBackground(AnyView(Fields{palette}));
  if (name == "bubbles") return messageBubbleScene(scheme);
  if (name == "surfaces") return surfaceScene(scheme);
  if (name == "charts") return chartsGalleryScene(scheme);
  if (name == "glassviews") return glassGalleryScene(scheme);
  if (name == "settings") return settingsGalleryScene(scheme);
  // The list keeps 440 points and the column takes the rest: 460 at the command's default width of
  // 900, enough for the 340-point glass part.
  if (name == "gallery")
    return HStack({rows(palette).frame(440.0, std::nullopt),
                   VStack({glass(palette), card(palette), AnyView(Fields{palette}), popoverSection(palette)}, {.spacing = 20})
                       .padding(EdgeInsets{12, 0, 0, 0})
                       .frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::top()})},
                  {.spacing = 0})
        .background(Rectangle(palette.background));
  return std::nullopt;
}

}  // namespace kivo::ui_qt
