/*
 * Builds one showcase picture of the library's content views from fixed sample data. The scene
 * function first replaces the shared chrome theme, colour scheme and theme, then reads the theme
 * back and hands it to the helpers that build the row of cards and the row of avatars. It puts
 * these in a wide left column, with HTTP responses in a narrow right one. The shared values stay
 * replaced after it returns, so whatever reads them later sees this scene's theme.
 */
#include "KivoUIQt/ContentGallery.hpp"

#include <memory>

#include "KivoUI/ActiveChromeTheme.hpp"
#include "KivoUI/AppAvatar.hpp"
#include "KivoUI/AppCard.hpp"
#include "KivoUI/AppDisclosureCard.hpp"
#include "KivoUI/AppDivider.hpp"
#include "KivoUI/AppEmptyState.hpp"
#include "KivoUI/AppErrorBanner.hpp"
#include "KivoUI/AppHTTPResponseView.hpp"
#include "KivoUI/AppIdentityRow.hpp"
#include "KivoUI/AppTag.hpp"
#include "KivoUI/KivoDefaultTheme.hpp"
#include "KivoUI/KivoFallbackChromeTheme.hpp"
#include "KivoUI/KivoUIThemeStore.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::ui_qt {
namespace {

using namespace ui_core;
using kivo_ui::AppCard;
using kivo_ui::AppCardStyle;
using kivo_ui::ContentText;

// The three cards differ only in style, texts and glow; the other settings are fixed in the lambda
// so that the looks can be compared side by side.
AnyView cardRow(const kivo_ui::KivoUITheme& theme) {
  auto card = [&](AppCardStyle style, const char* title, const char* detail, std::optional<Color> glow) {
    // Both frames ask for unlimited width: the inner one lets the texts sit at the card's leading
    // edge, the outer one lets the cards spread over the row.
    return AnyView(AppCard{style, 12, EdgeInsets::all(14), true, 1, glow, 0.3,
                           VStack({Text(title).font(Font::system(TextStyle::headline)).foregroundColor(theme.textPrimary()),
                                   Text(detail).font(Font::system(TextStyle::caption)).foregroundColor(theme.textSecondary())},
                                  {.alignment = HorizontalAlignment::leading, .spacing = 4})
                               .frame(FlexibleFrame{.maxWidth = infinity, .alignment = Alignment::leading()})})
        .frame(FlexibleFrame{.maxWidth = infinity});
  };
  return HStack({card(AppCardStyle::glass, "Glass", "Material, rim, shadow · ガラス", theme.primary()),
                 card(AppCardStyle::elevated, "Elevated", "Hairline border · 카드", std::nullopt),
                 card(AppCardStyle::subtle, "Subtle", "Tinted panel · כרטיס", std::nullopt)},
                {.alignment = VerticalAlignment::top, .spacing = 14});
}

// Shows avatars at three sizes, 24, 32 and 40, each with its tint and the same tint at a tenth of
// the opacity.
AnyView avatarRow(const kivo_ui::KivoUITheme& theme) {
  auto avatar = [](const char* symbol, Color tint, double size) {
    return AnyView(kivo_ui::AppAvatar{symbol, tint, tint.withOpacity(0.1), size});
  };
  // The divider gets a height of 32 of its own, and the disclosure card takes the width the
  // fixed-size items leave.
  return HStack({avatar("person", theme.primary(), 24), avatar("terminal", theme.info(), 24), avatar("star", theme.warning(), 32),
                 avatar("gear", theme.textSecondary(), 40), AnyView(kivo_ui::AppDivider{Axis::vertical}).frame(std::nullopt, 32.0),
                 AnyView(kivo_ui::AppDisclosureCard{"Advanced options", "gear", Text("Hidden until opened")})
                     .frame(FlexibleFrame{.maxWidth = infinity})},
                {.spacing = 12});
}

}  // namespace

AnyView contentGalleryScene(ColorScheme scheme) {
  // The views read the shared theme: the built-in one, made under the scheme asked for.
  kivo_ui::ActiveChromeTheme::setCurrent(std::make_shared<kivo_ui::KivoFallbackChromeTheme>());
  // Must come before the default theme is constructed on the next line, or that theme would be
  // made under the previous scheme.
  kivo_ui::ResolvedSystemColorScheme::setCurrent(scheme);
  kivo_ui::KivoUIThemeStore::setCurrent(std::make_shared<kivo_ui::KivoDefaultTheme>());
  // Read only after the stores are set, since every colour passed on below comes from it.
  const auto theme = kivo_ui::KivoUIThemeStore::shared()->theme();

  // Pairs variants of the same view: an error banner with a retry action and one without, a
  // regular empty state in a fixed 280 x 230 frame and a compact one. The sample texts mix scripts
  // and directions on purpose of coverage, so replacing them changes what the picture exercises.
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
  // One unformatted line with keys out of alphabetical order, text outside ASCII and a 23-digit
  // id. That id fits neither a 64-bit integer nor a double exactly, so a view that parsed and
  // reprinted it as a number would show other digits.
  const std::string body =
      R"({"usage":{"output_tokens":87,"input_tokens":1204},"id":12345678901234567890123,"model":"kivo-small","choices":[{"text":"Hello, 世界","index":0}]})";
  // One response has a status and a body, the other a status alone, so both forms are drawn.
  const AnyView right =
      VStack({AnyView(kivo_ui::AppHTTPResponseView{{200, body}, std::nullopt, true, 120}),
              AnyView(kivo_ui::AppHTTPResponseView{{503, std::nullopt}, "Health check", false, 40})},
             {.alignment = HorizontalAlignment::leading, .spacing = 0});
  // The right column is fixed at 330 wide and the left one takes the rest; both stretch to the
  // full height with their content at the top. The background goes on last, behind the whole row.
  return HStack({left.padding(20).frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::top()}),
                 AnyView(kivo_ui::AppDivider{Axis::vertical}),
                 right.frame(FlexibleFrame{.maxHeight = infinity, .alignment = Alignment::top()}).frame(330.0, std::nullopt)},
                {.spacing = 0})
      .background(Rectangle(theme->background()));
}

}  // namespace kivo::ui_qt
