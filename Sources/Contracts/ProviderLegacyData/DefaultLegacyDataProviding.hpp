#pragma once

#include "ProviderLegacyData/LegacyDataProviding.hpp"

namespace kivo::provider_legacy_data {

// The root is fixed at construction; without one there is never legacy data and the file system
// is not asked. Importing does nothing.
class DefaultLegacyDataProviding final : public LegacyDataProviding {
 public:
  explicit DefaultLegacyDataProviding(std::optional<std::filesystem::path> legacyDataRootDirectory = std::nullopt)
      : legacyDataRootDirectory_(std::move(legacyDataRootDirectory)) {}

  std::optional<std::filesystem::path> legacyDataRootDirectory() const override { return legacyDataRootDirectory_; }
  bool hasLegacyData() const override;
  void importLegacyData() override {}

 private:
  const std::optional<std::filesystem::path> legacyDataRootDirectory_;
};

}  // namespace kivo::provider_legacy_data
