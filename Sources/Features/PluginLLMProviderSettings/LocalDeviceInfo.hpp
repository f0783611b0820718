#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace kivo::plugin_llm_provider_settings {

// A snapshot of the machine for the device section of the local-model pages: the processor's name,
// the processor count, the memory and the free and total space of one volume.
struct LocalDeviceInfo {
  std::string chipName;
  std::int64_t physicalCoreCount = 0;  // processors the system reports, not performance cores
  std::int64_t memoryBytes = 0;
  std::optional<std::int64_t> availableDiskBytes;
  std::optional<std::int64_t> totalDiskBytes;

  // What the system reported, each absent when it could not be read.
  struct Readings {
    std::optional<std::string> chipName;  // untrimmed
    std::int64_t processorCount = 0;
    std::uint64_t physicalMemory = 0;
    std::optional<std::int64_t> availableForImportantUsage;  // no such figure on Linux
    std::optional<std::int64_t> available;
    std::optional<std::int64_t> total;
  };

  static constexpr const char* fallbackChipName = "未知处理器";

  // The machine now, with the volume that holds `volume` (the home directory when absent). Never
  // fails: what cannot be read is absent, and an unreadable processor name is the fallback name.
  static LocalDeviceInfo current(const std::optional<std::filesystem::path>& volume = std::nullopt);
  // The snapshot of the readings: the chip name trimmed (blank or absent gives the fallback), the
  // memory at most INT64_MAX, the important-usage space else the plain available space.
  static LocalDeviceInfo fromReadings(const Readings& readings);

  friend bool operator==(const LocalDeviceInfo&, const LocalDeviceInfo&) = default;
};

}  // namespace kivo::plugin_llm_provider_settings
