#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kivo::provider_theme {
class ThemeProviding;
}

namespace kivo::platform::appearance {
class SystemAppearanceSource;
}

namespace kivo::kivo_factory {

// Which themes a host offers and where the theme service keeps its state.
struct HostThemeConfiguration {
  // When present only the built-in themes with these ids are offered (an empty list offers none);
  // when absent, all of them.
  std::optional<std::vector<std::string>> builtinThemeIDs;
  // When present, the built-in themes with these ids are registered into the theme service after it
  // is registered; when absent that step is skipped.
  std::optional<std::vector<std::string>> catalogThemeIDs;
  std::string storageDirectoryName;
  // Called once after the theme service is registered, to carry over an older version's selection.
  std::function<void(provider_theme::ThemeProviding&)> migrateLegacySelection;
  // When present, called once at the start of the assembly, before any plugin; its result becomes
  // the process's system appearance source (the desktop's light/dark and animation settings). The
  // headless server leaves it absent, so it asks no desktop and opens no bus.
  std::function<std::shared_ptr<platform::appearance::SystemAppearanceSource>()> makeSystemAppearanceSource;
};

}  // namespace kivo::kivo_factory
