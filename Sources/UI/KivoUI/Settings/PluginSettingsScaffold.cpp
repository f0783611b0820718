/*
 * Builds a settings page as a stack of optional header, content and trailing spacer, wrapped in
 * the content scaffold. The card style is set outside that scaffold, so it reaches the cards in
 * header and content alike.
 */
#include "KivoUI/Settings/PluginSettingsScaffold.hpp"

#include "KivoUI/Content/AppCard.hpp"
#include "KivoUI/Settings/AppSettingsContentScaffold.hpp"
#include "KivoUI/Settings/AppSettingsScaffold.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;

AnyView PluginSettingsScaffold::body() const {
  // Both forms end as keys of the application's table.
  const auto asKey = [](const ContentText& text) { return ContentText::key(text.text); };
  // Stays empty when showHeader is false; the stack skips an empty view, so no 24-point gap is
  // left above the content.
  AnyView header;
  if (showHeader)
    header = AnyView(AppSettingsSection{.title = asKey(title),
                                        .subtitle = subtitle ? std::optional(asKey(*subtitle)) : std::nullopt,
                                        .spacing = 8,
                                        .content = {}});
  AnyView page = VStack({header, content, Spacer(0)}, {.alignment = HorizontalAlignment::leading, .spacing = 24});
  return AnyView(AppSettingsContentScaffold{.scrollsContent = scrollsContent, .content = page})
      .environment<AppSettingsCardStyleOverrideKey>(AppCardStyle::subtle);
}

}  // namespace kivo::kivo_ui
