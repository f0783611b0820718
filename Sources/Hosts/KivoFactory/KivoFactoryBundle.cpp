/*
 * Finds the module's resource folder from the running executable's location, caches the path and
 * reads localized strings from it.
 */
#include "KivoFactory/KivoFactoryBundle.hpp"

#include <system_error>

#include "KivoLocalizationKit/KivoLocalization.hpp"

namespace kivo::kivo_factory {

namespace fs = std::filesystem;

namespace {

constexpr const char* bundleName = "KivoFactory_KivoFactory.bundle";

fs::path locateBundle() {
  std::error_code error;
  const fs::path executable = fs::read_symlink("/proc/self/exe", error);
  // If the executable's link cannot be read, the search starts from the current directory instead.
  const fs::path folder = error ? fs::current_path(error) : executable.parent_path();
  const fs::path candidates[] = {folder / "Resources" / bundleName, folder / bundleName};
  for (const fs::path& candidate : candidates) {
    // The overload with an error code treats an unreadable candidate as absent instead of
    // throwing.
    if (fs::is_directory(candidate, error)) return candidate;
  }
  return candidates[0];
}

}  // namespace

const fs::path& kivoFactoryResourceBundle() {
  // Initialised on the first call and then fixed: a folder that appears later is not noticed.
  static const fs::path bundle = locateBundle();
  return bundle;
}

std::string kivoFactoryLocalizedString(std::string_view key) {
  return localization_kit::KivoLocalization::localizedString(key, localization_kit::Locale::current(),
                                                             kivoFactoryResourceBundle(), "Localizable");
}

}  // namespace kivo::kivo_factory
