/*
 * Builds two scenes of content views and supplies the theme switch that the control scenes use as
 * well. Each scene first calls applyGalleryTheme(), gives up with no view if the name is unknown,
 * and only then reads the theme from the shared store. That order matters, because colours taken
 * from the theme are put into the views while the scene is being built. The theme stays in the
 * store afterwards, so the last scene built decides what later readers get. Texts, figures and the
 * picture are fixed samples, and the button actions do nothing.
 */
#include "KivoUIGallery/ContentGallery.hpp"

#include <QBuffer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <memory>

#include "KivoThemePack/KivoPaletteChromeTheme.hpp"
#include "KivoThemePack/KivoThemeCatalog.hpp"
#include "KivoUI/Foundation/ActiveChromeTheme.hpp"
#include "KivoUI/Content/AppAvatar.hpp"
#include "KivoUI/Content/AppCard.hpp"
#include "KivoUI/Content/AppDisclosureCard.hpp"
#include "KivoUI/Foundation/AppDivider.hpp"
#include "KivoUI/Content/AppEmptyState.hpp"
#include "KivoUI/Content/AppErrorBanner.hpp"
#include "KivoUI/Content/AppHTTPResponseView.hpp"
#include "KivoUI/Content/AppIdentityRow.hpp"
#include "KivoUI/Content/AppImagePreviewGrid.hpp"
#include "KivoUI/Content/AppInfoRow.hpp"
#include "KivoUI/Content/AppLabeledDivider.hpp"
#include "KivoUI/Content/AppLoadingOverlay.hpp"
#include "KivoUI/Content/AppMetadataCard.hpp"
#include "KivoUI/Content/AppSheetIconHeader.hpp"
#include "KivoUI/Content/AppSidebarRow.hpp"
#include "KivoUI/Content/AppStatusBanner.hpp"
#include "KivoUI/Content/AppTag.hpp"
#include "KivoUI/Content/ChatAvatarView.hpp"
#include "KivoUI/Foundation/ChromeToUIThemeAdapter.hpp"
#include "KivoUI/Content/DropOverlayCard.hpp"
#include "KivoUI/Content/ErrorIconView.hpp"
#include "KivoUI/Foundation/KivoDefaultTheme.hpp"
#include "KivoUI/Foundation/KivoFallbackChromeTheme.hpp"
#include "KivoUI/Foundation/KivoUIThemeStore.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::ui_qt {
namespace {

using namespace ui_core;
using kivo_ui::AppCard;
using kivo_ui::AppCardStyle;
using kivo_ui::ContentText;

// Three cards that differ only in style, text and glow, so their looks can be compared. The inner
// frame stretches the text block and holds it to the leading side; the outer one lets the three
// cards share the row's width.
AnyView cardRow(const kivo_ui::KivoUITheme& theme) {
  auto card = [&](AppCardStyle style, const char* title, const char* detail, std::optional<Color> glow) {
    return AnyView(AppCard{style, 12, EdgeInsets::all(14), true, 1, glow, 0.3,
                           VStack({Text(title).font(Font::system(TextStyle::headline)).foregroundColor(theme.textPrimary()),
                                   Text(detail).font(Font::system(TextStyle::caption)).foregroundColor(theme.textSecondary())},
                                  {.alignment = HorizontalAlignment::leading, .spacing = 4})
                               .frame(FlexibleFrame{.maxWidth = infinity, .alignment = Alignment::leading()})})
        .frame(FlexibleFrame{.maxWidth = infinity});
  };
  // Only the glass card gets a glow colour; the other two pass none.
  return HStack({card(AppCardStyle::glass, "Glass", "Material, rim, shadow · ガラス", theme.primary()),
                 card(AppCardStyle::elevated, "Elevated", "Hairline border · 카드", std::nullopt),
                 card(AppCardStyle::subtle, "Subtle", "Tinted panel · כרטיס", std::nullopt)},
                {.alignment = VerticalAlignment::top, .spacing = 14});
}

// Each avatar's backing is its own tint at a tenth of the opacity, so one colour argument sets
// both. The disclosure card has no fixed width and takes what the avatars and the divider leave.
AnyView avatarRow(const kivo_ui::KivoUITheme& theme) {
  auto avatar = [](const char* symbol, Color tint, double size) {
    return AnyView(kivo_ui::AppAvatar{symbol, tint, tint.withOpacity(0.1), size});
  };
  return HStack({avatar("person", theme.primary(), 24), avatar("terminal", theme.info(), 24), avatar("star", theme.warning(), 32),
                 avatar("gear", theme.textSecondary(), 40), AnyView(kivo_ui::AppDivider{Axis::vertical}).frame(std::nullopt, 32.0),
                 AnyView(kivo_ui::AppDisclosureCard{"Advanced options", "gear", Text("Hidden until opened")})
                     .frame(FlexibleFrame{.maxWidth = infinity})},
                {.spacing = 12});
}

}  // namespace

namespace {

// A picture as a file would hold it: a PNG of a dusk gradient with a sun, for the preview grid.
std::vector<std::uint8_t> samplePicture() {
  // A new QImage holds undefined pixels, so the first fill has to cover all 360 by 240 of them.
  QImage image(360, 240, QImage::Format_RGB32);
  QPainter painter(&image);
  QLinearGradient sky(0, 0, 0, 240);
  sky.setColorAt(0, QColor(0x2b, 0x3a, 0x67));
  sky.setColorAt(1, QColor(0xf2, 0x9e, 0x4c));
  painter.fillRect(image.rect(), sky);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(QColor(0xff, 0xd1, 0x66));
  painter.setPen(Qt::NoPen);
  painter.drawEllipse(QPointF(250, 170), 46, 46);
  // Drawn after the sun to cover its foot: the circle reaches down to 170 + 46 = 216, and the
  // ground starts at 200.
  painter.fillRect(QRect(0, 200, 360, 40), QColor(0x1d, 0x26, 0x40));
  // The painter has to let go of the image before it is encoded, so that all drawing is finished
  // in the saved pixels.
  painter.end();
  QByteArray bytes;
  // The buffer writes into the byte array and keeps a pointer to it, so the array is declared
  // first and outlives it.
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  // The two iterators select the range constructor, which turns each char into an unsigned byte.
  // The first byte of a PNG, 0x89, comes out as 137 even where char is signed and holds it as
  // -119.
  return {bytes.begin(), bytes.end()};
}

}  // namespace

// These names must match the ones applyGalleryTheme() compares with. A name added only here would
// be refused there, and its scenes would come back empty.
std::vector<std::string> contentGalleryPackThemes() { return {"midnight", "latte"}; }

bool applyGalleryTheme(ColorScheme scheme, const std::string& packTheme) {
  // Stays empty both for the built-in theme and for an unknown name; the test below tells the two
  // apart by whether a name was given.
  std::optional<provider_theme::KivoTheme> record;
  if (packTheme == "midnight") record = kivo_theme_pack::KivoThemeCatalog::midnight();
  if (packTheme == "latte") record = kivo_theme_pack::KivoThemeCatalog::catppuccinLatte();
  // Leaves before the first setCurrent call, so a refused name keeps the shared theme as it was.
  // An empty name passes, while "dusk" would return false.
  if (!packTheme.empty() && !record) return false;
  kivo_ui::ResolvedSystemColorScheme::setCurrent(scheme);
  if (!record) {
    // The chrome theme and the scheme are in place before the default theme is made, because that
    // theme takes its colours from them on construction. Swapped, it could be made for the
    // appearance of the scene before.
    kivo_ui::ActiveChromeTheme::setCurrent(std::make_shared<kivo_ui::KivoFallbackChromeTheme>());
    kivo_ui::KivoUIThemeStore::setCurrent(std::make_shared<kivo_ui::KivoDefaultTheme>());
    return true;
  }
  // One chrome object serves both stores: it becomes the active chrome theme, and the adapter
  // presents the same object as the UI theme. Views that read either one therefore get matching
  // colours. Its appearance comes from the record, not straight from the scheme argument.
  const auto chrome = std::make_shared<kivo_theme_pack::KivoPaletteChromeTheme>(*record, kivo_ui::resolvedColorScheme(record->appearanceKind));
  kivo_ui::ActiveChromeTheme::setCurrent(chrome);
  kivo_ui::KivoUIThemeStore::setCurrent(std::make_shared<kivo_ui::ChromeToUIThemeAdapter>(chrome));
  return true;
}

std::optional<AnyView> contentGalleryScene(ColorScheme scheme, const std::string& packTheme) {
  if (!applyGalleryTheme(scheme, packTheme)) return std::nullopt;
  // Read only after the switch above; taken earlier, it would be the theme of the scene before.
  const auto theme = kivo_ui::KivoUIThemeStore::shared()->theme();

  // Pairs views with and without their optional parts: one error banner has a retry action and the
  // other none, and the empty state comes in full and compact form. The full one is held at 280 by
  // 230, and the column beside it takes the remaining width.
  const AnyView left = VStack(
      {cardRow(*theme), AnyView(kivo_ui::AppDivider{Axis::horizontal}), avatarRow(*theme),
       AnyView(kivo_ui::AppErrorBanner{"The provider refused the key (401). Check it in Settings and try again.", "Retry", [] {}}),
       AnyView(kivo_ui::AppErrorBanner{"接続がタイムアウトしました", std::nullopt, nullptr}),
       HStack({AnyView(kivo_ui::AppEmptyState::make("folder", ContentText::verbatim("No conversations yet"),
                                                    ContentText::verbatim("Start one from the sidebar; it shows here."),
                                                    ContentText::verbatim("New conversation"), [] {}))
                   .frame(280.0, 230.0),
               VStack({AnyView(kivo_ui::AppLabeledDivider{"Today", "3 sessions"}),
                       AnyView(kivo_ui::AppIdentityRow::make("kivo-small", {"Q4", " ", "1.2 GB", "مرحبا"}, std::nullopt, std::nullopt)),
                       HStack({AnyView(kivo_ui::AppTag{"beta", "star", kivo_ui::AppTag::Style::accent}),
                               AnyView(kivo_ui::AppTag{"local", std::nullopt, kivo_ui::AppTag::Style::subtle}),
                               AnyView(kivo_ui::AppTag{"ログ", "doc", kivo_ui::AppTag::Style::subtle})},
                              {.spacing = 6}),
                       AnyView(kivo_ui::AppEmptyState::make("magnifyingglass", ContentText::verbatim("No results"),
                                                            ContentText::verbatim("Nothing matches \"prase\" · 没有结果"),
                                                            kivo_ui::AppEmptyState::Size::compact))},
                      {.alignment = HorizontalAlignment::leading, .spacing = 8})
                   .frame(FlexibleFrame{.maxWidth = infinity})},
              {.alignment = VerticalAlignment::top, .spacing = 8})},
      {.alignment = HorizontalAlignment::leading, .spacing = 16});
  // Chosen to show whether the response view keeps the text intact: the keys are not in
  // alphabetical order, there is text outside ASCII, and the 23-digit id fits neither a 64-bit
  // integer nor a double exactly. Reading that id as a number and writing it back would change its
  // digits.
  const std::string body =
      R"({"usage":{"output_tokens":87,"input_tokens":1204},"id":12345678901234567890123,"model":"kivo-small","choices":[{"text":"Hello, 世界","index":0}]})";
  // The second response has a status but no body, and a title of its own, which covers the case
  // with nothing to format.
  const AnyView right =
      VStack({AnyView(kivo_ui::AppHTTPResponseView{{200, body}, std::nullopt, true, 120}),
              AnyView(kivo_ui::AppHTTPResponseView{{503, std::nullopt}, "Health check", false, 40})},
             {.alignment = HorizontalAlignment::leading, .spacing = 0});
  // The right column is fixed at 330 and the left one stretches. The background is applied last,
  // so it lies behind both columns and their padding.
  return HStack({left.padding(20).frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::top()}),
                 AnyView(kivo_ui::AppDivider{Axis::vertical}),
                 right.frame(FlexibleFrame{.maxHeight = infinity, .alignment = Alignment::top()}).frame(330.0, std::nullopt)},
                {.spacing = 0})
      .background(Rectangle(theme->background()));
}

// Lays out three columns: banners, then rows and avatars, then metadata and the drop target. The
// theme is switched first, as in the content scene, and an unknown name gives no view.
std::optional<AnyView> noticesGalleryScene(ColorScheme scheme, const std::string& packTheme) {
  if (!applyGalleryTheme(scheme, packTheme)) return std::nullopt;
  const auto theme = kivo_ui::KivoUIThemeStore::shared()->theme();
  using Kind = kivo_ui::AppStatusBanner::Kind;
  // The message is wrapped only when there is one, so a missing message stays missing and does not
  // turn into an empty text. The loading banner uses this.
  auto banner = [](Kind kind, const char* title, std::optional<std::string> message) {
    return AnyView(kivo_ui::AppStatusBanner{kind, ContentText::verbatim(title),
                                            message ? std::optional<ContentText>(ContentText::verbatim(*message)) : std::nullopt});
  };
  // The overlay gets a height of 72 and a faint panel behind it, so the area it covers can be
  // seen. The preview grid is handed encoded PNG bytes, not a painted image.
  const AnyView banners =
      VStack({banner(Kind::loading, "Loading models…", std::nullopt),
              banner(Kind::success, "Saved", "Your provider settings are stored."),
              banner(Kind::warning, "Rate limited", "Retrying in 20 seconds; the request stays queued."),
              banner(Kind::error, "请求失败", "服务器返回 502，请稍后再试。"),
              banner(Kind::info, "עדכון זמין", "הגרסה החדשה תותקן בהפעלה הבאה."),
              AnyView(kivo_ui::AppLoadingOverlay{"Indexing the project", kivo_ui::AppLoadingOverlay::Size::small})
                  .frame(std::nullopt, 72.0)
                  .background(RoundedRectangle(8, theme->textSecondary().withOpacity(0.06))),
              AnyView(kivo_ui::AppImagePreviewGrid{{kivo_ui::imageBytes(samplePicture())}})},
             {.alignment = HorizontalAlignment::leading, .spacing = 8});

  // The symbol and the trailing view are taken by value and moved on into the row. Rows with
  // nothing at the end pass nullptr, and one row also goes without a symbol.
  auto sidebar = [&](const char* title, std::optional<std::string> symbol, bool selected, AnyView trailing) {
    return AnyView(kivo_ui::AppSidebarRow{title, std::move(symbol), std::nullopt, selected, [] {}, std::move(trailing)});
  };
  // Collects one avatar for each listed kind and then the error icon, seven views in all. The list
  // is moved into the row below, so it must not be used after that.
  std::vector<AnyView> avatars;
  for (const auto kind : {kivo_ui::ChatAvatarKind::assistant, kivo_ui::ChatAvatarKind::user, kivo_ui::ChatAvatarKind::tool,
                          kivo_ui::ChatAvatarKind::status, kivo_ui::ChatAvatarKind::error, kivo_ui::ChatAvatarKind::system})
    avatars.push_back(AnyView(kivo_ui::ChatAvatarView{kind}));
  avatars.push_back(AnyView(kivo_ui::ErrorIconView{22, FontWeight::semibold}));
  const AnyView middle =
      VStack({AnyView(kivo_ui::AppSheetIconHeader{"key.fill", ContentText::verbatim("API keys"), std::nullopt}),
              AnyView(kivo_ui::AppInfoRow{"lock.shield", ContentText::verbatim("Stored in the keyring"),
                                          ContentText::verbatim("Keys never leave this machine and are never logged."), std::nullopt}),
              VStack({sidebar("Conversations", "bubble.left", true, Text("12").font(Font::system(TextStyle::caption)).foregroundColor(theme->textSecondary())),
                      sidebar("Skills", "sparkles", false, nullptr), sidebar("会话历史", std::nullopt, false, nullptr)},
                     {.spacing = 2}),
              HStack(std::move(avatars), {.spacing = 10})},
             {.alignment = HorizontalAlignment::leading, .spacing = 14});

  // Passes the same 96 to each row, so the rows stay alike and the number is changed in one place.
  auto fact = [&](const char* title, const char* symbol, AnyView value) {
    return AnyView(kivo_ui::AppMetadataRow{title, symbol, 96, std::move(value)});
  };
  auto valueText = [&](const char* text) { return Text(text).font(Font::system(TextStyle::subheadline)).foregroundColor(theme->textPrimary()); };
  // With a spacing of 0 the dividers touch the rows, and they stand only between rows, not after
  // the last. The last value is much longer than the others, which shows how a row copes with long
  // text.
  const AnyView metadata = AnyView(kivo_ui::AppMetadataCard{
      12, VStack({fact("Tool", "wrench.and.screwdriver", valueText("read_file")), AnyView(kivo_ui::AppDivider{Axis::horizontal}),
                  fact("Duration", "clock", valueText("1.42 s")), AnyView(kivo_ui::AppDivider{Axis::horizontal}),
                  fact("Arguments", "curlybraces", valueText("{\"path\": \"Sources/KivoUI/AppCard.cpp\", \"limit\": 200}"))},
                 {.spacing = 0})});
  // The spacer at the end of each row takes the free width and keeps the icon and the name at the
  // leading side.
  std::vector<AnyView> files;
  for (const char* name : {"README.md", "notes.txt", "diagram.png", "設計.pdf"})
    files.push_back(HStack({Symbol("doc").font(Font::system(TextStyle::caption)).foregroundColor(theme->textSecondary()),
                            Text(name).font(Font::system(TextStyle::callout)).foregroundColor(theme->textPrimary()), Spacer()},
                           {.spacing = 8}));
  // The card is second in the stack, so it lies over the file list. The list fills the whole area
  // to give the card something to cover, and clipping comes after the 250 height so that nothing
  // is drawn outside it.
  const AnyView dropTarget =
      ZStack({VStack(std::move(files), {.alignment = HorizontalAlignment::leading, .spacing = 10})
                  .padding(16)
                  .frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()}),
              AnyView(kivo_ui::DropOverlayCard{"tray.and.arrow.down.fill", "Drop files to attach", "Images and documents up to 20 MB each"})})
          .frame(std::nullopt, 250.0)
          .clipped();
  const AnyView right = VStack({metadata, dropTarget}, {.alignment = HorizontalAlignment::leading, .spacing = 16});

  // Two columns are fixed and the third takes the rest. Widths of 300 and 250, two gaps of 20 and
  // 20 of padding on each side use 630, so a scene 1000 wide leaves 370 for the right column.
  return HStack({banners.frame(300.0, std::nullopt), middle.frame(250.0, std::nullopt), right.frame(FlexibleFrame{.maxWidth = infinity})},
                {.alignment = VerticalAlignment::top, .spacing = 20})
      .padding(20)
      .frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::top()})
      .background(Rectangle(theme->background()));
}

}  // namespace kivo::ui_qt
