#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "KernelCore/SuperPlugin.hpp"
#include "KivoLoggingKit/SuperLog.hpp"
#include "ProviderStorage/MainBundle.hpp"
#include "ProviderStorage/StorageProviding.hpp"

namespace kivo::plugin_storage {

namespace StoragePathResolver {
// <Application Support>/<bundle id or fallback>/db_production_v<major or fallback>/, created.
// Throws std::filesystem::filesystem_error when Application Support or the root cannot be had.
std::filesystem::path resolveDataRootDirectory(const provider_storage::BundleInfo& bundle,
                                               const std::string& fallbackBundleIdentifier,
                                               std::int64_t fallbackMajorVersion);
}  // namespace StoragePathResolver

// The storage service the storage plugin registers when a host has none: a fixed root whose
// directories are created quietly.
class StorageService final : public provider_storage::StorageProviding {
 public:
  explicit StorageService(const std::filesystem::path& dataRootDirectory);
  std::filesystem::path dataRootDirectory() const override { return dataRootDirectory_; }
  std::filesystem::path directory(const std::string& name) override;
  std::filesystem::path coreDirectory() override;

 private:
  std::filesystem::path dataRootDirectory_;
};

// A plugin that supplies the storage service in a kernel that has none at its boot.
class StorageSuperPlugin final : public kernel_core::SuperPlugin, public logging_kit::SuperLog<StorageSuperPlugin> {
 public:
  static constexpr const char* pluginID = "com.vorlane.kivo.plugin.storage";

  // With a directory, its standardized form (nothing is created); without, the resolved default
  // root (created). Throws when the default root cannot be had.
  StorageSuperPlugin(std::string id, std::optional<std::filesystem::path> dataRootDirectory);

  // The plugin the factory makes (by default the standard one), or none after one logged line.
  static std::shared_ptr<StorageSuperPlugin> makeIfAvailable(
      std::function<std::shared_ptr<StorageSuperPlugin>()> factory = nullptr);

  std::string id() const override { return id_; }
  int order() const override { return 1; }
  kernel_core::PluginMetadata metadata() const override;
  void onBoot(kernel_core::KernelCoreContainer& kernel) override;

  const std::filesystem::path& dataRootDirectory() const { return dataRootDirectory_; }

 private:
  std::string id_;
  std::filesystem::path dataRootDirectory_;
};

}  // namespace kivo::plugin_storage
