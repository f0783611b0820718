#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kivo::plugin_llm_provider_mlx {

// One on-device model of the catalogue: a repository of the model hub.
struct MLXModelRegistration {
  std::string id;  // "<owner>/<name>", also the model id of requests
  std::string displayName;
  std::string series;
  std::string providerID;
  std::int64_t contextWindowSize = 0;
  std::int64_t minimumRAMGB = 0;  // smallest installed memory, in whole GiB, that offers it
  std::optional<std::int64_t> downloadSizeBytes;
  bool supportsVision = false;
  bool supportsTools = false;

  friend bool operator==(const MLXModelRegistration&, const MLXModelRegistration&) = default;
};

// The forty-nine on-device models in their eleven families, and the queries filtered by the
// machine's installed memory. Every query keeps catalogue order (the first row that fits is a
// family's default model).
struct MLXProviderCatalog {
  MLXProviderCatalog() = delete;

  static const std::vector<MLXModelRegistration>& registrations();

  // Installed memory in bytes: the online blocks of the kernel's memory-block directory (the
  // kernel's own total leaves out what firmware and the kernel reserve, and would hide a whole
  // tier on a machine of exactly 8, 16 or 24 GiB), else the page count from sysconf. Measured once.
  static std::uint64_t physicalMemoryBytes();
  // Starts the measurement on the worker pool, so that the first physicalMemoryBytes() finds it
  // done (the kernel's memory-block directory is some two hundred files to read) or waits for it.
  static void measurePhysicalMemoryAhead();
  // Tests (and only they) replace the measured value; none restores the measurement.
  static void overridePhysicalMemoryBytes(std::optional<std::uint64_t> bytes);
  // physicalMemoryBytes() in whole GiB, rounded down.
  static std::int64_t physicalMemoryGB();

  static std::vector<MLXModelRegistration> models(const std::string& providerID, std::int64_t memoryGB);
  static std::vector<MLXModelRegistration> models(std::int64_t fittingMemoryGB);
  static std::vector<MLXModelRegistration> models(const std::string& providerID);
  static std::vector<MLXModelRegistration> availableModels();
  static std::vector<std::string> availableSeries();
  static std::vector<MLXModelRegistration> modelsInSeries(const std::string& series);
  // The provider ids in the order they first appear.
  static std::vector<std::string> providerIDs();

  // Sums the online blocks below `memoryBlocks` (block_size_bytes in hexadecimal, one memoryN
  // folder per block, each with an "online" flag); none when the directory gives no figure.
  static std::optional<std::uint64_t> installedMemoryFromBlocks(const std::filesystem::path& memoryBlocks);
};

}  // namespace kivo::plugin_llm_provider_mlx
