/*
 * Draws a section caption either as literal text or as a string-table key, chosen by a flag.
 */
#include "KivoUI/Content/AppSectionLabel.hpp"

#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {

// The constructor leaves the flag false, so it is set here afterwards.
AppSectionLabel AppSectionLabel::localized(std::string key, std::optional<Color> color) {
  AppSectionLabel label(std::move(key), color);
  label.isLocalizedKey = true;
  return label;
}

ui_core::AnyView AppSectionLabel::body(ui_core::ViewContext& context) const {
  // Equality ignores the theme, so the label registers for its changes here.
  for (const auto& object : theme.observedObjects()) context.observe(object);
  return (isLocalizedKey ? ui_core::LocalizedText(title) : ui_core::Text(title))
      .font(ui_core::Font::system(ui_core::TextStyle::caption, ui_core::FontWeight::semibold))
      .foregroundColor(color ? *color : theme->textSecondary());
}

}  // namespace kivo::kivo_ui
