#pragma once

#include <memory>
#include <string>

#include "ProviderTheme/KivoTheme.hpp"

#include "Platform/Observation/ObservationHandle.hpp"

namespace kivo::provider_theme {
class ThemeProviding;
}

namespace kivo::kivo_ui {
class KivoUIThemeRegistry;
}

namespace kivo::kivo_theme_pack {

// Keeps the view library's theme catalog in step with the theme service, so that selecting a
// theme there re-colours every view at once: hands the registry one chrome theme per record (its
// palette resolved for the record's kind: dark, light, or the system's scheme for a theme that
// follows it), selects the service's applied theme (the first when none is applied) and, until the
// handle is cancelled or released, follows the service's selection and theme list. The registry is
// left as it is while the service has no themes. Main actor.
[[nodiscard]] std::shared_ptr<platform::observation::ObservationHandle> bridgeThemeService(
    const std::shared_ptr<provider_theme::ThemeProviding>& service,
    const std::shared_ptr<kivo_ui::KivoUIThemeRegistry>& registry);

// The code editor's and the terminal's theme for a record whose colours are resolved for `scheme`:
// the record's own where the editor has one of its name (Solarized's for the scheme, GitHub's dark
// one), else the standard dark or light one.
std::string editorThemeIdFor(const provider_theme::KivoTheme& theme, provider_theme::ColorScheme scheme);

// One pass of the same: the registry gets the service's records and selection as they are now.
void applyThemeService(const provider_theme::ThemeProviding& service, kivo_ui::KivoUIThemeRegistry& registry);

}  // namespace kivo::kivo_theme_pack
