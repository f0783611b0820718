/*
 * Fixes the data root at construction and hands out folders below it, creating them on request. A
 * given root is put in standard form; otherwise the root is built from a base directory, the main
 * bundle's identifier and the major version. A directory that cannot be created is logged and not
 * reported to the caller, so a returned path need not exist.
 */
#include "ProviderStorage/DefaultStorageProvider.hpp"

#include <system_error>

#include "Platform/Log/Logger.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "Platform/Paths/PathContainment.hpp"
#include "Platform/Paths/StandardDirectories.hpp"
#include "ProviderStorage/MainBundle.hpp"

namespace kivo::provider_storage {

namespace {

constexpr const char* bundleIdentifier = "com.vorlane.Kivo";

const platform::log::Logger& logger() {
  // Built at the first call, so it is ready whenever a provider first needs it, even during static
  // initialization elsewhere.
  static const platform::log::Logger instance("com.vorlane.kivo.provider-storage", "ProviderStorage");
  return instance;
}

}  // namespace

DefaultStorageProvider::DefaultStorageProvider(std::optional<std::filesystem::path> dataRootDirectory) {
  if (dataRootDirectory) {
    dataRootDirectory_ = platform::paths::standardPath(*dataRootDirectory);
    ensureDirectory(dataRootDirectory_);
  } else {
    // No ensureDirectory here, because defaultDataRootDirectory() has already tried to create the
    // root.
    dataRootDirectory_ = defaultDataRootDirectory();
  }
}

std::int64_t DefaultStorageProvider::majorVersion(const std::optional<std::string>& versionText) {
  // The namespace is spelled out because this member hides the free function of the same name.
  return provider_storage::majorVersion(versionText, 6);
}

// Only composes a path and creates nothing. An absent or empty identifier gives way to the
// constant above. With base "/b", identifier "x.y" and major version 7 the result is "/b/x.y/"
// followed by the production prefix and "7" as one component.
std::filesystem::path DefaultStorageProvider::defaultDataRootLocation(const std::filesystem::path& base,
                                                                      const std::optional<std::string>& bundle,
                                                                      const std::optional<std::string>& versionText) {
  const auto identifier = bundle && !bundle->empty() ? *bundle : std::string(bundleIdentifier);
  return base / identifier /
         (std::string(storage_layout::productionPrefix) + std::to_string(majorVersion(versionText)));
}

std::filesystem::path DefaultStorageProvider::defaultDataRootDirectory() {
  auto base = platform::paths::applicationSupportDirectory();
  const auto bundle = mainBundle();
  // Without an application support directory the root lies under the temporary directory, where
  // data may not last.
  auto root = defaultDataRootLocation(base ? *base : platform::paths::temporaryDirectory(), bundle.identifier,
                                      bundle.shortVersion);
  ensureDirectory(root);
  return root;
}

std::filesystem::path DefaultStorageProvider::directory(const std::string& name) {
  auto path = dataRootDirectory_ / name;
  // Runs on each request, so a folder deleted while the program runs is created again the next
  // time it is asked for.
  ensureDirectory(path);
  return path;
}

std::filesystem::path DefaultStorageProvider::coreDirectory() {
  auto path = dataRootDirectory_ / std::string(storage_layout::coreDirectoryName);
  ensureDirectory(path);
  return path;
}

void DefaultStorageProvider::ensureDirectory(const std::filesystem::path& directory) {
  std::error_code error;
  platform::paths::createDirectories(directory, error);
  if (error) {
    using platform::log::pub;
    logger().error(pub(t()), "Failed to create directory ", pub(directory.string()), ": ", pub(error.message()));
  }
}

}  // namespace kivo::provider_storage
