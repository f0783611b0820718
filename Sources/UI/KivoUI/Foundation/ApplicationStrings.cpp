/*
 * Finds the application's string folder and reads key texts from it. One BundleState, shared by
 * the process, holds the folder behind a mutex; lookups and the setter both locate it first if
 * that has not happened yet.
 */
#include "KivoUI/Foundation/ApplicationStrings.hpp"

#include <mutex>
#include <utility>

#include "KivoLocalizationKit/KivoLocalization.hpp"
#include "KivoUICore/LocalizedKeys.hpp"
#include "ProviderTheme/ModuleResourceBundle.hpp"

namespace kivo::kivo_ui {
namespace {

struct BundleState {
  std::mutex mutex;
  bool located = false;
  std::optional<std::filesystem::path> bundle;

  // Under the lock.
  void locateOnce() {
    // A search that finds nothing also counts as done, so it is not repeated. The flag is set
    // last, so a search that throws is tried again.
    if (located) return;
    bundle = provider_theme::locateModuleResourceBundle(applicationBundleName, "com.vorlane.kivo");
    located = true;
  }
};

BundleState& state() {
  static BundleState shared;
  return shared;
}

}  // namespace

std::optional<std::filesystem::path> applicationStringBundle() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.locateOnce();
  return s.bundle;
}

std::optional<std::filesystem::path> setApplicationStringBundle(std::optional<std::filesystem::path> bundle) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  // Locating first lets the call return the default folder and keeps a later lookup from
  // overwriting the one set here.
  s.locateOnce();
  return std::exchange(s.bundle, std::move(bundle));
}

std::string applicationString(std::string_view key, const localization_kit::Locale& locale) {
  // This is a copy, so the lock is already released while the text is looked up.
  const auto bundle = applicationStringBundle();
  if (!bundle) return std::string(key);
  return localization_kit::KivoLocalization::localizedString(key, locale, *bundle, "Localizable");
}

std::string applicationString(std::string_view key) {
  return applicationString(key, localization_kit::Locale::current());
}

void installApplicationStringTable() {
  ui_core::installLocalizedKeyLookup([](std::string_view key) { return applicationString(key); });
}

}  // namespace kivo::kivo_ui
