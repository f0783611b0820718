/*
 * Keeps the process-wide chrome theme and light or dark scheme in two separate atomics, so setting
 * one leaves the other unchanged. A theme kind resolves to a scheme either directly or through the
 * stored one. The colour lookups use the theme they are given, and the gradients always go through
 * current().
 */
#include "KivoUI/Foundation/ActiveChromeTheme.hpp"

#include <atomic>

namespace kivo::kivo_ui {
namespace {

// Built on first call, so it is ready even during another file's static initialization, and it
// starts with a non-null theme.
std::atomic<ChromeThemePtr>& activeSlot() {
  static std::atomic<ChromeThemePtr> slot{std::make_shared<const UnconfiguredChromeTheme>()};
  return slot;
}

std::atomic<ColorScheme> resolvedScheme{ColorScheme::light};

}  // namespace

ChromeThemePtr ActiveChromeTheme::current() { return activeSlot().load(); }

void ActiveChromeTheme::setCurrent(ChromeThemePtr theme) {
  // A null theme is ignored and the previous one stays, so the slot never becomes empty.
  if (theme) activeSlot().store(std::move(theme));
}

ColorScheme ResolvedSystemColorScheme::current() { return resolvedScheme.load(std::memory_order_relaxed); }

void ResolvedSystemColorScheme::setCurrent(ColorScheme scheme) {
  resolvedScheme.store(scheme, std::memory_order_relaxed);
  // Theme records' colours asked without a scheme follow the same appearance.
  provider_theme::ThemeHexPair::setApplicationPrefersDark(scheme == ColorScheme::dark);
}

ColorScheme resolvedColorScheme(ThemeAppearanceKind kind) {
  switch (kind) {
    case ThemeAppearanceKind::dark:
      return ColorScheme::dark;
    case ThemeAppearanceKind::light:
      return ColorScheme::light;
    case ThemeAppearanceKind::system:
      // Leaves the switch for the stored scheme: with dark stored, system gives dark.
      break;
  }
  return ResolvedSystemColorScheme::current();
}

namespace ChromeThemes {

AccentColors Colors::accent(const KivoAppChromeTheme* theme) {
  // Null means no explicit theme and falls back to current().
  return theme ? theme->accentColors() : current()->accentColors();
}

AtmosphereColors Colors::atmosphere(const KivoAppChromeTheme* theme) {
  return theme ? theme->atmosphereColors() : current()->atmosphereColors();
}

GlowColors Colors::glow(const KivoAppChromeTheme* theme) {
  return theme ? theme->glowColors() : current()->glowColors();
}

LinearGradient Gradients::sheen() { return current()->sheenGradient(); }
LinearGradient Gradients::accentSweep() { return current()->accentSweepGradient(); }
RadialGradient Gradients::atmosphereRadial() { return current()->atmosphereRadialGradient(); }

}  // namespace ChromeThemes

}  // namespace kivo::kivo_ui
