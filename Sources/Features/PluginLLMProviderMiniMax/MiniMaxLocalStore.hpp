#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "KitLLM/Records/LLMModelInfo.hpp"
#include "KivoLoggingKit/SuperLog.hpp"
#include "Platform/Foundation/Date.hpp"

namespace kivo::provider_storage {
class StorageProviding;
}

namespace kivo::platform::paths {
class FileChangeWatch;
}

namespace kivo::plugin_llm_provider_minimax {

// The model list of the MiniMax provider's last successful refresh, kept in "models.json" in the
// plugin's data directory so that a restart shows the service's models before the next refresh:
//
//   {"models":[{"id":"MiniMax-M3.1-Flash","displayName":"MiniMax-M3.1-Flash",
//               "contextWindowSize":1000000,"supportsVision":true}, ...],
//    "syncedAt":<seconds since 2001-01-01 00:00:00 UTC>}
//
// Only what cannot be derived from an id is stored; reasoning settings (and a missing context
// window or vision flag) are derived from the id again on load. A file with a missing or mistyped
// required key is unreadable as a whole: it is logged, and the load gives none. A file that was not
// there or could not be read is looked at again only once its directory reports a change (see
// platform::paths::FileChangeWatch). Writes go through the shared atomic write, so a reader sees
// the old file or the new one; a "models.json.tmp" left by an older writer is never read and is
// removed at the next write. No failure reaches the caller.
//
// One lock guards the snapshot and the file; any thread may call.
class MiniMaxLocalStore : public logging_kit::SuperLog<MiniMaxLocalStore> {
 public:
  static constexpr const char* fileName = "models.json";
  static constexpr const char* temporaryFileName = "models.json.tmp";
  static constexpr const char* pluginID = "com.vorlane.kivo.plugin.llm-provider.minimax";

  struct Loaded {
    std::vector<kit_llm::LLMModelInfo> models;
    platform::foundation::Date syncedAt;
  };

  static std::string emoji() { return "⚡"; }

  MiniMaxLocalStore();
  ~MiniMaxLocalStore();

  // The file in the plugin's data directory; without storage the cache lives in memory only (logged).
  void configure(const std::shared_ptr<provider_storage::StorageProviding>& storage);
  // The same with the directory named directly.
  void configure(std::optional<std::filesystem::path> directory);

  // The snapshot in memory, else the file's (read until it succeeds once, each time after a change
  // of its directory); none without either.
  std::optional<Loaded> loadModels();
  // Replaces the snapshot in memory and then on disk; an empty list changes nothing.
  void saveModels(const std::vector<kit_llm::LLMModelInfo>& models, platform::foundation::Date syncedAt);

  std::optional<std::filesystem::path> snapshotFileURL() const;

 private:
  struct CachedModel {
    std::string id;
    std::optional<std::string> displayName;
    std::optional<std::int64_t> contextWindowSize;
    std::optional<bool> supportsVision;
  };
  struct Snapshot {
    std::vector<CachedModel> models;
    platform::foundation::Date syncedAt;
  };

  std::optional<Snapshot> readFile() const;
  void writeFile(const Snapshot& snapshot) const;

  mutable std::mutex lock_;
  std::optional<std::filesystem::path> snapshotFileURL_;
  std::unique_ptr<platform::paths::FileChangeWatch> snapshotFileWatch_;
  std::optional<Snapshot> memory_;
};

}  // namespace kivo::plugin_llm_provider_minimax
