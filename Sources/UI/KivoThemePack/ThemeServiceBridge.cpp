/*
 * Copies the theme service's records and selection into the view library's registry, once at the
 * start and again as the service reports events. A full pass rebuilds the whole catalog and then
 * sets the selection; a mere change of selection takes a shorter path when the catalog already has
 * the theme.
 */
#include "KivoThemePack/ThemeServiceBridge.hpp"

#include <vector>

#include "KivoThemePack/KivoPaletteChromeTheme.hpp"
#include "KivoUI/Foundation/KivoUIThemeRegistry.hpp"
#include "ProviderTheme/ThemeProviding.hpp"

namespace kivo::kivo_theme_pack {

namespace {

// A record that follows the system gets the scheme the registry reports at the time of the pass.
provider_theme::ColorScheme schemeFor(const provider_theme::KivoTheme& theme, const kivo_ui::KivoUIThemeRegistry& registry) {
  switch (theme.appearanceKind) {
    case provider_theme::ThemeAppearanceKind::dark:
      return provider_theme::ColorScheme::dark;
    case provider_theme::ThemeAppearanceKind::light:
      return provider_theme::ColorScheme::light;
    case provider_theme::ThemeAppearanceKind::system:
      break;
  }
  return registry.systemColorScheme();
}

}  // namespace

// With a light scheme, solarized gives solarized-light and an id not listed here gives
// xcode-light, while github gives github-dark under either scheme.
std::string editorThemeIdFor(const provider_theme::KivoTheme& theme, provider_theme::ColorScheme scheme) {
  const bool dark = scheme == provider_theme::ColorScheme::dark;
  // Themes whose editor and terminal colours go by the same name; Solarized has a variant for each
  // scheme, GitHub's is its dark one.
  for (const char* own : {"midnight", "one-dark", "dracula", "monokai", "nord"})
    if (theme.id == own) return theme.id;
  if (theme.id == "github") return "github-dark";
  if (theme.id == "solarized") return dark ? "solarized-dark" : "solarized-light";
  return dark ? "xcode-dark" : "xcode-light";
}

void applyThemeService(const provider_theme::ThemeProviding& service, kivo_ui::KivoUIThemeRegistry& registry) {
  const auto themes = service.themes();
  if (themes.empty()) return;
  std::vector<kivo_ui::KivoUIThemeContribution> contributions;
  contributions.reserve(themes.size());
  for (const auto& theme : themes) {
    const auto scheme = schemeFor(theme, registry);
    contributions.emplace_back(kivo_ui::ThemeSortKey{theme.sortOrder, theme.id}, std::make_shared<KivoPaletteChromeTheme>(theme, scheme),
                               editorThemeIdFor(theme, scheme), nullptr);
  }
  // The catalog goes in before the selection is compared, so the check below sees the registry as
  // the new catalog left it.
  registry.applyCatalog(std::move(contributions));
  const auto selected = service.selectedThemeId().value_or(themes.front().id);
  if (registry.selectedThemeId() != selected) registry.selectTheme(selected);
}

std::shared_ptr<platform::observation::ObservationHandle> bridgeThemeService(
    const std::shared_ptr<provider_theme::ThemeProviding>& service,
    const std::shared_ptr<kivo_ui::KivoUIThemeRegistry>& registry) {
  applyThemeService(*service, *registry);
  // The service's observer holds both sides weakly, so the subscription keeps neither alive;
  // events that arrive after one is gone are ignored.
  std::weak_ptr<provider_theme::ThemeProviding> weakService = service;
  std::weak_ptr<kivo_ui::KivoUIThemeRegistry> weakRegistry = registry;
  return service->observe([weakService, weakRegistry](const provider_theme::ThemeProvidingEvent& event) {
    const auto target = weakService.lock();
    const auto themes = weakRegistry.lock();
    if (!target || !themes) return;
    // A new selection among the same records only moves the registry's selection.
    if (event.kind == provider_theme::ThemeProvidingEvent::Kind::selectionChanged && event.themeID &&
        themes->catalog() && themes->selectedThemeId() != event.themeID) {
      // An id that is not in the catalog falls out of this loop to the full pass below.
      for (const auto& contribution : themes->themes())
        if (contribution.id() == *event.themeID) {
          themes->selectTheme(*event.themeID);
          return;
        }
    }
    applyThemeService(*target, *themes);
  });
}

}  // namespace kivo::kivo_theme_pack
