/*
 * Looks up the workbench's texts in a localization bundle beside the executable, for the locale
 * current at each call; the bundle is located once per process.
 */
#include "WorkbenchRootView/WorkbenchLocalization.hpp"

#include <filesystem>

#include "KivoLocalizationKit/KivoLocalization.hpp"
#include "KivoLocalizationKit/Locale.hpp"

namespace kivo::workbench_root_view {

namespace {

const std::filesystem::path& bundle() {
  static const std::filesystem::path located = [] {
    auto path = localization_kit::KivoLocalization::bundleBesideExecutable("KivoProviders_WorkbenchRootView.bundle");
    // A path that is not absolute counts as no bundle, and localizedText then returns the key
    // itself.
    return path.is_absolute() ? path : std::filesystem::path();
  }();
  return located;
}

}  // namespace

std::string localizedText(std::string_view key) {
  if (bundle().empty()) return std::string(key);
  return localization_kit::KivoLocalization::localizedString(key, localization_kit::Locale::current(), bundle(),
                                                             "WorkbenchRootView");
}

}  // namespace kivo::workbench_root_view
