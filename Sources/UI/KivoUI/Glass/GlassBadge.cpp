/*
 * Draws the small capsule label and wraps the standard button for the glass family. The badge
 * first picks one tone from its style, then builds text, fill and outline around it, with neutral
 * as the exception that uses material and white. The button part only translates: each factory
 * maps its style to the standard button's and fixes size and width, so the look and the click
 * handling stay with that button.
 */
#include "KivoUI/Glass/GlassBadge.hpp"

#include "KivoUI/Foundation/AppBundleInfo.hpp"
#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUI/Foundation/KivoUILocalization.hpp"
#include "KivoUI/Foundation/KivoUITheme.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;

AnyView GlassBadge::body(ViewContext& context) const {
  // Nothing else in this body subscribes to the theme; without this loop a theme change would not
  // by itself bring the badge up to date.
  for (const auto& object : theme.observedObjects()) context.observe(object);
  const UIThemePtr& current = theme.wrappedValue();
  using Kind = Style::Kind;
  Color tone;
  switch (style.kind) {
    case Kind::neutral: tone = current->textSecondary(); break;
    case Kind::success: tone = current->success(); break;
    case Kind::warning: tone = current->warning(); break;
    case Kind::error: tone = current->error(); break;
    case Kind::info: tone = current->info(); break;
    // The one style that reads the carried colour; the others leave it default-constructed and
    // take theirs from the theme.
    case Kind::glow: tone = style.color; break;
  }
  const auto capsule = ShapeOutline::roundedRectangle(DesignTokens::Radius::full);
  // The extra strength of glow applies to the fill alone: 0.2 against 0.15 for the rest, while the
  // outline below stays at 0.2 for every style.
  AnyView fill = style.kind == Kind::neutral ? themedMaterial(*current, DesignTokens::Material::regular, capsule).opacity(0.15)
                                             : ColorView(tone.withOpacity(style.kind == Kind::glow ? 0.2 : 0.15));
  const Color stroke = style.kind == Kind::neutral ? whiteColor : tone;
  // Order matters: the fill is added after both paddings so that it covers them, and the clip
  // comes last so that it trims fill and outline alike to the capsule.
  return LocalizedText(text)
      .font(DesignTokens::Typography::caption)
      .foregroundColor(tone)
      .padding(EdgeInsets{0, 8, 0, 8})
      .padding(EdgeInsets{4, 0, 4, 0})
      .background(fill)
      .overlay(outlineOverlay(capsule, stroke.withOpacity(0.2)))
      .clipShape(capsule);
}

AppButton::Style GlassButton::appStyle(Style style) {
  switch (style) {
    case Style::primary: return AppButton::Style::primary;
    case Style::secondary: return AppButton::Style::secondary;
    case Style::ghost: return AppButton::Style::ghost;
    case Style::danger: return AppButton::Style::destructive;
  }
  // Reached only by a value outside the enumeration, since each named style returns above.
  return AppButton::Style::primary;
}

GlassButton GlassButton::localized(std::string titleKey, Style style, std::function<void()> action) {
  return GlassButton(AppButton::localized(std::move(titleKey), std::nullopt, appStyle(style), AppButton::Size::medium, true, std::move(action)));
}

GlassButton GlassButton::titled(std::string title, std::optional<std::string> tableName, Style style, std::function<void()> action) {
  // The lookup happens once, in the locale current at this call, and the button keeps the
  // resulting string. Without a bundle the title passes through unchanged, as it does without a
  // table name.
  if (tableName) {
    const auto& bundle = moduleBundle();
    if (bundle) title = resolveUIString(title, *bundle, *tableName, Locale::current());
  }
  return GlassButton(AppButton(std::move(title), std::nullopt, appStyle(style), AppButton::Size::medium, true, std::move(action)));
}

GlassButton GlassButton::symbol(std::string systemImage, Style style, std::function<void()> action) {
  return GlassButton(AppButton::iconOnly(std::move(systemImage), appStyle(style), AppButton::Size::small, std::move(action)));
}

}  // namespace kivo::kivo_ui
