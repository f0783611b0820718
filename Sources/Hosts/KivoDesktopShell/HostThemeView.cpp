/*
 * Wraps content in the look of the theme service's selected theme and keeps the view library's
 * shared theme registry in step with it. The body reads the selection for its own colours, while
 * the same sync closure runs on appearing, on a system scheme change and on service events,
 * pushing that selection into the registry. The body also observes the registry, so a change there
 * reaches the view too.
 */
#include "KivoDesktopShell/HostThemeView.hpp"

#include <limits>
#include <utility>

#include "KivoThemePack/ThemeServiceBridge.hpp"
#include "KivoUI/Foundation/ActiveChromeTheme.hpp"
#include "KivoUI/Foundation/AppTheme.hpp"
#include "KivoUI/Foundation/KivoUIThemeRegistry.hpp"
#include "KivoUI/Foundation/SystemAppearance.hpp"
#include "KivoUICore/ObservedRevision.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"
#include "ProviderTheme/ThemeProviding.hpp"

namespace kivo::kivo_desktop {

using namespace ui_core;

void HostThemeSynchronizer::sync(const std::shared_ptr<provider_theme::ThemeProviding>& theme) {
  // A null pointer is ordinary input: the view's callbacks lock a weak reference, which gives null
  // once the service is gone.
  if (!theme || !theme->selectedTheme()) return;
  kivo_theme_pack::applyThemeService(*theme, *kivo_ui::KivoUIThemeRegistry::shared());
}

AnyView HostThemeView::body(ViewContext& context) const {
  const ObservedRevision observation(context);
  const auto registry = kivo_ui::KivoUIThemeRegistry::shared();
  context.observe(registry);
  const auto selected = theme ? theme->selectedTheme() : std::nullopt;
  ColorScheme scheme = kivo_ui::ResolvedSystemColorScheme::current();
  // Only a fixed dark or light kind overrides the system's scheme; any other kind, or no
  // selection, leaves it in place.
  if (selected && selected->appearanceKind == provider_theme::ThemeAppearanceKind::dark) scheme = ColorScheme::dark;
  if (selected && selected->appearanceKind == provider_theme::ThemeAppearanceKind::light) scheme = ColorScheme::light;
  Color background = kivo_ui::AppTheme::Colors::windowBackground().resolved(scheme);
  if (selected) {
    const auto color = selected->palette.backgroundMedium.color(
        scheme == ColorScheme::dark ? provider_theme::ColorScheme::dark : provider_theme::ColorScheme::light);
    background = Color{color.red, color.green, color.blue, color.opacity};
  }
  const double infinity = std::numeric_limits<double>::infinity();
  // The closures below can outlive this call, so they hold the service weakly and do not keep it
  // alive.
  std::weak_ptr<provider_theme::ThemeProviding> weak = theme;
  const auto syncNow = [weak] { HostThemeSynchronizer::sync(weak.lock()); };
  // The system's switch matters only to a theme that follows it; the registry publishes the switch.
  const bool followsSystem = theme && theme->followsSystemAppearance();
  // With -1 for a theme that does not follow the system, a light/dark switch leaves the watched
  // value unchanged and triggers no sync.
  const int systemScheme = followsSystem ? static_cast<int>(registry->systemColorScheme()) : -1;
  // Text that sets no colour of its own takes the platform's label colour of the scheme.
  AnyView themed = content.foregroundColor(kivo_ui::KivoPlatform::primaryColor().resolved(scheme))
                       .colorScheme(scheme)
                       .preferredColorScheme(scheme)
                       .frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity})
                       .background(Rectangle(background))
                       .onAppear(syncNow)
                       .onChange(systemScheme, [syncNow, systemScheme] {
                         if (systemScheme >= 0) syncNow();
                       });
  return observation.follow(std::move(themed), [weak, syncNow](std::function<void()> bump) -> ObservedRevision::Handle {
    const auto service = weak.lock();
    // Without a service there is nothing to subscribe to, hence no handle.
    if (!service) return nullptr;
    return service->observe([bump = std::move(bump), syncNow](const provider_theme::ThemeProvidingEvent&) {
      bump();
      syncNow();
    });
  });
}

}  // namespace kivo::kivo_desktop
