#pragma once

#include <filesystem>
#include <optional>

namespace kivo::provider_legacy_data {

// Whether data of a previous version of the application is present, by the location of that
// version's data root. Main actor only.
class LegacyDataProviding {
 public:
  virtual ~LegacyDataProviding() = default;

  // The previous version's data root; none when there is none to look at.
  virtual std::optional<std::filesystem::path> legacyDataRootDirectory() const = 0;
  // True when the file system has an entry (directory or file) at the data root.
  virtual bool hasLegacyData() const = 0;
  // Takes the previous version's data over into the current data root.
  virtual void importLegacyData() = 0;
};

}  // namespace kivo::provider_legacy_data
