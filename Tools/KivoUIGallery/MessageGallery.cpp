// The gallery scenes of the content views: "bubbles" (chat messages of every role in their
// bubbles) and "surfaces" (the named surfaces, section and size labels, tags, role
// badges, list rows and skeletons).

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "KivoUI/Foundation/ActiveChromeTheme.hpp"
#include "KivoUI/Content/AppListRow.hpp"
#include "KivoUI/Content/AppMessageBubble.hpp"
#include "KivoUI/Content/AppSectionLabel.hpp"
#include "KivoUI/Content/AppSizeLabel.hpp"
#include "KivoUI/Content/AppSkeleton.hpp"
#include "KivoUI/Foundation/AppSurface.hpp"
#include "KivoUI/Content/AppTag.hpp"
#include "KivoUI/Foundation/HexColor.hpp"
#include "KivoUI/Foundation/KivoDefaultTheme.hpp"
#include "KivoUI/Foundation/KivoUIThemeStore.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::ui_qt {

using namespace ui_core;
using kivo_ui::AppMessageBubbleStyle;
using kivo_ui::MessageBubbleRole;

// Builds a single column: a headline, then one row per sample message. The scene's own backdrop,
// caption and text colours come straight from the scheme as hex values, so unlike surfaceScene it
// does not replace the active UI theme.
AnyView messageBubbleScene(ColorScheme scheme) {
  const bool dark = scheme == ColorScheme::dark;
  const Color background = kivo_ui::colorFromHex(dark ? "1C1C1E" : "F5F5F7");
  const Color caption = kivo_ui::colorFromHex(dark ? "98989E" : "6E6E73");
  // The picture's own appearance, not the one the shared default style was first made under.
  AppMessageBubbleStyle style = AppMessageBubbleStyle::standard();
  // The style is a local copy, so this assignment does not reach the shared default.
  style.defaultForeground = kivo_ui::colorFromHex(dark ? "FFFFFF" : "1C1C1E");
  // Copied after defaultForeground is set, so the tinted style differs from the plain one in its
  // two overrides alone. Copying earlier would bring back the shared default's text colour.
  AppMessageBubbleStyle tinted = style;
  tinted.backgroundOverride = kivo_ui::colorFromHex("30D158").withOpacity(0.15);
  tinted.foregroundOverride = kivo_ui::colorFromHex(dark ? "30D158" : "248A3D");

  struct Message {
    std::string who;
    MessageBubbleRole role;
    bool isError;
    std::string text;
    // Not owned: it points at one of the two local styles above, which have to outlive the loop
    // that dereferences it.
    const AppMessageBubbleStyle* style;
  };
  // Role and error flag vary independently: the error role appears without the flag, and the flag
  // appears on both an assistant and a user message. The texts mix Latin, Chinese, Japanese,
  // Hebrew and Arabic, so wrapping and right-to-left layout show up in the same picture.
  const std::vector<Message> messages = {
      {"user", MessageBubbleRole::user, false, "Can you rename the parser module? 请保留旧的接口。", &style},
      {"assistant", MessageBubbleRole::assistant, false, "Renamed it and kept a forwarding header for the old name.", &style},
      {"tool", MessageBubbleRole::tool, false, "grep -rn \"Parser\" Sources  →  14 matches", &style},
      {"status", MessageBubbleRole::status, false, "ビルドが成功しました", &style},
      {"system", MessageBubbleRole::system, false, "הקובץ נשמר בהצלחה בתיקייה הראשית", &style},
      {"error role, no flag", MessageBubbleRole::error, false, "تم تحديث الإعدادات", &style},
      {"assistant, error", MessageBubbleRole::assistant, true, "The build failed: 2 errors in Parser.cpp", &style},
      {"user, error", MessageBubbleRole::user, true, "Message could not be sent", &style},
      {"other, overrides", MessageBubbleRole::other, false, "A caller's own colours win over role and flag", &tinted},
  };
  std::vector<AnyView> rows;
  rows.push_back(Text("Message bubbles").font(Font::system(TextStyle::headline)).foregroundColor(style.defaultForeground));
  for (const Message& m : messages) {
    AnyView bubble = kivo_ui::appMessageBubble(Text(m.text).font(Font::system(TextStyle::body)), m.role, m.isError, *m.style);
    // The fixed caption width keeps the bubbles in line whatever the length of the caption: in
    // rows with the bubble next to the label it starts at 140 + 12 = 152 from the row's leading
    // edge.
    AnyView label = Text(m.who).font(Font::system(TextStyle::caption)).foregroundColor(caption).frame(140.0, std::nullopt,
                                                                                                      Alignment::trailing());
    // The user's messages sit at the far end of the column, as a chat shows them.
    rows.push_back(m.role == MessageBubbleRole::user ? HStack({label, Spacer(), bubble}, {.spacing = 12})
                                                     : HStack({label, bubble, Spacer()}, {.spacing = 12}));
  }
  // The modifier order matters: the frame first grows to the space offered, then the background
  // fills that frame. With the background applied before the frame, the colour would cover just
  // the padded column.
  return VStack(std::move(rows), {.alignment = HorizontalAlignment::leading, .spacing = 14})
      .padding(24)
      .frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()})
      .background(Rectangle(background));
}

namespace {

// A chrome theme of one appearance, under which the default UI theme takes that appearance's colours.
class GalleryChromeTheme final : public kivo_ui::StoredIdentityChromeTheme {
 public:
  // Both appearances share the same identity strings and differ in kind alone.
  explicit GalleryChromeTheme(kivo_ui::ThemeAppearanceKind kind)
      : StoredIdentityChromeTheme({"gallery", "Gallery", "Gallery", "The gallery's appearance", "circle", whiteColor, kind}) {}
  // These colours, like those of the two methods below, are the same for light and dark; the
  // appearance reaches the UI theme through the kind given to the constructor.
  kivo_ui::ChromeThemes::AccentColors accentColors() const override {
    return {kivo_ui::colorFromHex("34D399"), kivo_ui::colorFromHex("60A5FA"), kivo_ui::colorFromHex("F472B6")};
  }
  kivo_ui::ChromeThemes::AtmosphereColors atmosphereColors() const override {
    return {kivo_ui::colorFromHex("0F172A"), kivo_ui::colorFromHex("1E293B"), kivo_ui::colorFromHex("334155")};
  }
  kivo_ui::ChromeThemes::GlowColors glowColors() const override {
    return {kivo_ui::colorFromHex("34D399"), kivo_ui::colorFromHex("60A5FA"), kivo_ui::colorFromHex("F472B6")};
  }
};

// Makes the default UI theme of the scheme the active one, as a host does when it applies a theme.
kivo_ui::UIThemePtr applyDefaultTheme(ColorScheme scheme) {
  // Kept so that the chrome theme in force before the call can be put back once the UI theme has
  // been made.
  const auto previous = kivo_ui::ActiveChromeTheme::current();
  kivo_ui::ActiveChromeTheme::setCurrent(std::make_shared<GalleryChromeTheme>(
      scheme == ColorScheme::dark ? kivo_ui::ThemeAppearanceKind::dark : kivo_ui::ThemeAppearanceKind::light));
  // Has to be constructed between the two setCurrent calls, while the gallery's chrome theme is
  // the current one. Moved outside them, it would be made under whatever chrome theme the caller
  // had.
  auto theme = std::make_shared<kivo_ui::KivoDefaultTheme>();
  kivo_ui::ActiveChromeTheme::setCurrent(previous);
  // The chrome theme is restored, but this UI theme stays active after the function returns, until
  // another call replaces it.
  kivo_ui::KivoUIThemeStore::setCurrent(theme);
  return theme;
}

}  // namespace

// Lays out two columns: surfaces and skeletons on the left; sizes, tags, role badges and list rows
// on the right. Calling it changes the current UI theme as a side effect.
AnyView surfaceScene(ColorScheme scheme) {
  using Kind = kivo_ui::AppSurfaceStyle::Kind;
  // Applied before any style or view below is made, so code that looks up the current theme agrees
  // with the colours read from this pointer.
  const kivo_ui::UIThemePtr theme = applyDefaultTheme(scheme);
  struct Entry {
    const char* name;
    kivo_ui::AppSurfaceStyle style;
    bool bordered;
  };
  const Entry entries[] = {
      {"panel", kivo_ui::AppSurfaceStyle::of(Kind::panel), true},
      {"popover", kivo_ui::AppSurfaceStyle::of(Kind::popover), true},
      {"toolbar", kivo_ui::AppSurfaceStyle::of(Kind::toolbar), false},
      {"subtle", kivo_ui::AppSurfaceStyle::of(Kind::subtle), false},
      {"list row", kivo_ui::AppSurfaceStyle::of(Kind::listRow), false},
      {"list row, hovered", kivo_ui::AppSurfaceStyle::of(Kind::listRowHover), false},
      {"list row, selected", kivo_ui::AppSurfaceStyle::of(Kind::listRowSelected), true},
      {"glass", kivo_ui::AppSurfaceStyle::of(Kind::glass), true},
      {"glass, thick", kivo_ui::AppSurfaceStyle::of(Kind::glassThick), true},
      {"glass, ultra-thick", kivo_ui::AppSurfaceStyle::of(Kind::glassUltraThick), true},
      {"custom 0A84FF at 0.25", kivo_ui::AppSurfaceStyle::custom(kivo_ui::colorFromHex("0A84FF").withOpacity(0.25)), false},
  };
  std::vector<AnyView> surfaces{AnyView(kivo_ui::AppSectionLabel("SURFACES"))};
  // Each sample stretches across its column so the surfaces can be compared at equal width.
  // Entries that are not bordered pass no border colour at all, rather than a transparent one.
  for (const Entry& e : entries)
    surfaces.push_back(kivo_ui::appSurface(Text(e.name).foregroundColor(theme->textPrimary())
                                               .padding(EdgeInsets::symmetric(12, 7))
                                               .frame(FlexibleFrame{.maxWidth = infinity, .alignment = Alignment::leading()}),
                                           e.style, 8, e.bordered ? std::optional(theme->dividerStrong()) : std::nullopt, 1));
  struct Size {
    std::int64_t bytes;
    kivo_ui::ByteCountStyle style;
    const char* name;
  };
  // The same 1536 bytes appear under two styles because the units differ: 1536 / 1024 = 1.5, while
  // 1536 / 1000 = 1.536. The 5,000,000,000 entry exceeds the 32-bit range, which is why the field
  // is 64 bits wide, and the last entry exercises a negative count.
  const Size sizes[] = {{0, kivo_ui::ByteCountStyle::file, "empty file"},
                        {1536, kivo_ui::ByteCountStyle::binary, "1536 bytes, binary"},
                        {1536, kivo_ui::ByteCountStyle::decimal, "1536 bytes, decimal"},
                        {5'000'000'000, kivo_ui::ByteCountStyle::file, "a model file"},
                        {-2048, kivo_ui::ByteCountStyle::memory, "freed memory"}};
  std::vector<AnyView> labels{AnyView(kivo_ui::AppSectionLabel("SIZES")),
                              AnyView(kivo_ui::AppSectionLabel("附件 · קבצים מצורפים", theme->primary()))};
  for (const Size& size : sizes)
    labels.push_back(HStack({Text(size.name).foregroundColor(theme->textPrimary()), Spacer(),
                             AnyView(kivo_ui::AppSizeLabel(size.bytes, size.style))}));
  surfaces.push_back(AnyView(kivo_ui::AppSectionLabel("SKELETONS")).padding(EdgeInsets{10, 0, 0, 0}));
  surfaces.push_back(HStack({AnyView(kivo_ui::AppSkeletonBlock(std::nullopt, 36, kivo_ui::AppSkeletonShape::circle(), std::nullopt, true)),
                             AnyView(kivo_ui::AppSkeletonText{{1, 0.8, 0.45}, 8, 6, true})},
                            {.spacing = 12}));
  using kivo_ui::AppRoleBadge;
  using kivo_ui::AppTag;
  labels.push_back(AnyView(kivo_ui::AppSectionLabel("TAGS")).padding(EdgeInsets{14, 0, 0, 0}));
  // Only the last tag has a fixed width, 150, which forces its long title to be shortened; the
  // others take their natural size.
  labels.push_back(HStack({AnyView(AppTag("Beta", "star", AppTag::Style::accent)), AnyView(AppTag("Verified", "checkmark")),
                           AnyView(AppTag("キャッシュ済み")), AnyView(AppTag("A title too long for its chip, cut at its end"))
                                                                  .frame(150.0, std::nullopt)},
                          {.spacing = 6}));
  labels.push_back(HStack({AnyView(AppRoleBadge{"assistant", AppRoleBadge::Style::accent}),
                           AnyView(AppRoleBadge{"tool", AppRoleBadge::Style::neutral}),
                           AnyView(AppRoleBadge{"מערכת", AppRoleBadge::Style::neutral})},
                          {.spacing = 6}));
  labels.push_back(AnyView(kivo_ui::AppSectionLabel("LIST ROWS")).padding(EdgeInsets{14, 0, 0, 0}));
  // Captures the theme pointer by reference, so it may be called only while this function runs, as
  // the rows below do.
  auto rowContent = [&](const char* title, const char* detail) {
    return VStack({Text(title).foregroundColor(theme->textPrimary()),
                   Text(detail).font(Font::system(TextStyle::caption)).foregroundColor(theme->textSecondary())},
                  {.alignment = HorizontalAlignment::leading, .spacing = 2});
  };
  // The three rows cover selected, accented and plain. The first also passes an action, an empty
  // one, since the gallery has nothing to open. Zero spacing lets the rows touch, as they would in
  // a real list.
  labels.push_back(VStack({AnyView(kivo_ui::AppListRow(true, std::nullopt, [] {}, rowContent("Selected", "primary at 0.12, outlined"))),
                           AnyView(kivo_ui::AppListRow(false, kivo_ui::colorFromHex("FF9F0A"), rowContent("Accent", "オレンジ · כתום"))),
                           AnyView(kivo_ui::AppListRow(false, std::nullopt, rowContent("At rest", "no outline")))},
                          {.spacing = 0}));
  // Both columns have fixed widths, so the scene needs 360 + 48 + 420 = 828 across, or 876 with
  // the padding of 24 on both sides. Top alignment keeps the columns level when their heights
  // differ.
  return HStack({VStack(std::move(surfaces), {.alignment = HorizontalAlignment::leading, .spacing = 8}).frame(360.0, std::nullopt),
                 VStack(std::move(labels), {.alignment = HorizontalAlignment::leading, .spacing = 10}).frame(420.0, std::nullopt)},
                {.alignment = VerticalAlignment::top, .spacing = 48})
      .padding(24)
      .frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()})
      .background(Rectangle(theme->background()));
}

}  // namespace kivo::ui_qt
