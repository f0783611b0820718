/*
 * Settles where persistent data lives and supplies a storage service rooted there to a kernel that
 * has none. The root is fixed when the plugin is constructed, either from the caller's path or
 * from the resolver, and onBoot passes it to a new StorageService. That service then creates named
 * subdirectories as they are requested. An exception while the plugin is being made becomes a null
 * pointer in makeIfAvailable, which lets a host carry on without persistence.
 */
#include "PluginStorage/StorageSuperPlugin.hpp"

#include <system_error>

#include "KernelCore/KernelCoreContainer.hpp"
#include "Platform/Log/Logger.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "Platform/Paths/PathContainment.hpp"
#include "Platform/Paths/StandardDirectories.hpp"

namespace kivo::plugin_storage {

namespace layout = provider_storage::storage_layout;

namespace {

const platform::log::Logger& logger() {
  static const platform::log::Logger instance("com.vorlane.kivo.plugin.storage", "Storage");
  return instance;
}

}  // namespace

std::filesystem::path StoragePathResolver::resolveDataRootDirectory(const provider_storage::BundleInfo& bundle,
                                                                    const std::string& fallbackBundleIdentifier,
                                                                    std::int64_t fallbackMajorVersion) {
  auto base = platform::paths::applicationSupportDirectory();
  if (!base) {
    throw std::filesystem::filesystem_error("The data directory ($XDG_DATA_HOME) is unavailable",
                                            std::make_error_code(std::errc::no_such_file_or_directory));
  }
  platform::paths::createDirectories(*base);
  // An identifier that is present but empty counts as missing. Joined as it stands, it would add
  // no level and put the versioned directory straight under the base.
  const auto identifier =
      bundle.identifier && !bundle.identifier->empty() ? *bundle.identifier : fallbackBundleIdentifier;
  const auto major = provider_storage::majorVersion(bundle.shortVersion, fallbackMajorVersion);
  // The major version is part of the path, so major 1 and major 2 resolve to sibling directories
  // and do not share data.
  auto root = *base / identifier / (std::string(layout::productionPrefix) + std::to_string(major));
  platform::paths::createDirectories(root);
  return platform::paths::standardPath(root);
}

StorageService::StorageService(const std::filesystem::path& dataRootDirectory)
    : dataRootDirectory_(platform::paths::standardPath(dataRootDirectory)) {}

std::filesystem::path StorageService::directory(const std::string& name) {
  auto path = dataRootDirectory_ / name;
  // A creation error is dropped and the path is returned anyway, so a caller meets the failure
  // only when it uses the directory.
  std::error_code ignored;
  platform::paths::createDirectories(path, ignored);
  return path;
}

std::filesystem::path StorageService::coreDirectory() { return directory(std::string(layout::coreDirectoryName)); }

// The resolver runs only when no directory is given, so an explicit path neither needs the
// application support directory nor creates anything.
StorageSuperPlugin::StorageSuperPlugin(std::string id, std::optional<std::filesystem::path> dataRootDirectory)
    : id_(std::move(id)),
      dataRootDirectory_(dataRootDirectory ? platform::paths::standardPath(*dataRootDirectory)
                                           : StoragePathResolver::resolveDataRootDirectory(
                                                 provider_storage::mainBundle(), "com.vorlane.kivo", 1)) {}

std::shared_ptr<StorageSuperPlugin> StorageSuperPlugin::makeIfAvailable(
    std::function<std::shared_ptr<StorageSuperPlugin>()> factory) {
  try {
    // A null result from the factory is passed on without a log line; only exceptions reach the
    // handler below.
    return factory ? factory() : std::make_shared<StorageSuperPlugin>(pluginID, std::nullopt);
  } catch (const std::exception& error) {
    logger().error("创建 StorageSuperPlugin 失败，宿主将以无持久化模式继续：", platform::log::pub(error.what()));
    return nullptr;
  }
}

kernel_core::PluginMetadata StorageSuperPlugin::metadata() const {
  return kernel_core::PluginMetadata(id_, "Storage Super", "", "1.0.0", kernel_core::PluginCategory::system,
                                     kernel_core::PluginStage::stable, kernel_core::PluginEnablePolicy::alwaysOn, {});
}

void StorageSuperPlugin::onBoot(kernel_core::KernelCoreContainer& kernel) {
  // A provider registered earlier wins, which also makes a second boot on the same kernel
  // harmless.
  if (kernel.resolveProvider<provider_storage::StorageProviding>()) return;
  kernel.registerProvider<provider_storage::StorageProviding>(std::make_shared<StorageService>(dataRootDirectory_));
}

}  // namespace kivo::plugin_storage
