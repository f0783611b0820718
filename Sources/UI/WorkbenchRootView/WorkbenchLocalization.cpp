/*
 * Looks up one text of this module: the resource folder is searched for once and the outcome kept,
 * even when nothing was found, while the locale is read anew at each call.
 */
#include "WorkbenchRootView/WorkbenchLocalization.hpp"

#include <filesystem>
#include <optional>

#include "KivoLocalizationKit/KivoLocalization.hpp"
#include "KivoLocalizationKit/Locale.hpp"

namespace kivo::workbench_root_view {

std::string localizedText(std::string_view key) {
  using localization_kit::KivoLocalization;
  static const std::optional<std::filesystem::path> bundle =
      KivoLocalization::existingBundleBesideExecutable("KivoProviders_WorkbenchRootView.bundle");
  if (!bundle) return std::string(key);
  return KivoLocalization::localizedString(key, localization_kit::Locale::current(), *bundle, "WorkbenchRootView");
}

}  // namespace kivo::workbench_root_view
