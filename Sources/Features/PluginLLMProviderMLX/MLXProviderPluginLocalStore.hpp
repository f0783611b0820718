#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "Platform/Async/SerialExecutor.hpp"

namespace kivo::plugin_llm_provider_mlx {

// The MLX plugin's "settings.plist": a binary property list holding the download speed limit
// under "mlx.download.maxBytesPerSecond" (only values of at least 1); other keys survive a rewrite.
// An unreadable or corrupt file reads as empty and is replaced at the next write; a failed write
// leaves the old file. Callers read and write inside a synchronous call on `queue()`.
class MLXProviderPluginLocalStore {
 public:
  static constexpr const char* speedLimitKey = "mlx.download.maxBytesPerSecond";

  // Creates the directory (a failure is ignored).
  explicit MLXProviderPluginLocalStore(const std::filesystem::path& directory);
  // Over the injected settings directory, else <application support>/com.vorlane.Kivo/db_production_v6.
  MLXProviderPluginLocalStore();

  // Created on first use with the parameterless constructor.
  static MLXProviderPluginLocalStore& shared();
  // The settings directory the plugin's boot sets (its data directory); absent before boot.
  static void setInjectedSettingsDirectory(std::optional<std::filesystem::path> directory);
  static std::optional<std::filesystem::path> injectedSettingsDirectory();

  const std::filesystem::path& fileURL() const noexcept { return fileURL_; }
  const platform::async::SerialExecutorPtr& queue() const noexcept { return queue_; }

  std::optional<std::int64_t> readDownloadSpeedLimit() const;
  // None or a value below 1 removes the key.
  void writeDownloadSpeedLimit(std::optional<std::int64_t> bytesPerSecond) const;

  // The two operations run on the store's queue, blocking the caller.
  std::optional<std::int64_t> readDownloadSpeedLimitSynchronously() const;
  void writeDownloadSpeedLimitSynchronously(std::optional<std::int64_t> bytesPerSecond) const;

 private:
  platform::async::SerialExecutorPtr queue_;
  std::filesystem::path fileURL_;
};

}  // namespace kivo::plugin_llm_provider_mlx
