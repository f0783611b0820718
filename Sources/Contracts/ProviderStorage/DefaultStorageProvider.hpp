#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "KivoLoggingKit/SuperLog.hpp"
#include "ProviderStorage/StorageProviding.hpp"

namespace kivo::provider_storage {

// The storage service of the hosts: a fixed data root, by default
// $XDG_DATA_HOME/com.vorlane.Kivo/db_production_v<major>/ (the user's Application Support).
class DefaultStorageProvider final : public StorageProviding, public logging_kit::SuperLog<DefaultStorageProvider> {
 public:
  static std::string emoji() { return "💾"; }

  // Without a directory the data root is defaultDataRootDirectory(); with one, its standardized
  // form, created when missing. Never fails.
  explicit DefaultStorageProvider(std::optional<std::filesystem::path> dataRootDirectory = std::nullopt);

  // The default data root, created when missing: <Application Support>/<bundle id>/<folder>,
  // where the folder is "db_production_v" + the major version of the bundle's version text. Without
  // an Application Support directory the user's private temporary directory is the base.
  static std::filesystem::path defaultDataRootDirectory();
  // The same location for an explicit bundle identity (absent values take the defaults
  // "com.vorlane.Kivo" and "6"); does not create anything.
  static std::filesystem::path defaultDataRootLocation(const std::filesystem::path& base,
                                                       const std::optional<std::string>& bundleIdentifier,
                                                       const std::optional<std::string>& versionText);
  // The major version of a version text: its first non-empty "."-separated piece as a decimal
  // integer, else 6.
  static std::int64_t majorVersion(const std::optional<std::string>& versionText);

  std::filesystem::path dataRootDirectory() const override { return dataRootDirectory_; }
  std::filesystem::path directory(const std::string& name) override;
  std::filesystem::path coreDirectory() override;

 private:
  static void ensureDirectory(const std::filesystem::path& directory);
  std::filesystem::path dataRootDirectory_;
};

}  // namespace kivo::provider_storage
