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

namespace kivo::platform::paths {
class FileChangeWatch;
}

namespace kivo::provider_storage {
class StorageProviding;
}

namespace kivo::plugin_llm_provider_command_code {

// The last model list the GoatPlan provider fetched, kept in memory and in "models.json" in the
// CommandCode plugin's data directory, so that after a restart the provider shows it before its
// first refresh:
//
//   {"models": [{"id", "displayName"?, "contextWindowSize"?}, ...], "syncedAt": <seconds since 2001>}
//
// A file that cannot be read answers nothing; one that does not decode is logged, answers nothing
// and stays until the next save replaces it. A save writes the file atomically (a reader sees the
// old list or the new one) and removes a temporary "models.json.tmp" that an interrupted write of
// an older version left behind, which a load ignores. Without a storage service the list lives in
// memory only. One lock guards the memory and the file; no failure reaches the caller.
class CommandCodeLocalStore final : public logging_kit::SuperLog<CommandCodeLocalStore> {
 public:
  static constexpr const char* fileName = "models.json";
  static constexpr const char* temporaryFileName = "models.json.tmp";

  struct CachedModelList {
    std::vector<kit_llm::LLMModelInfo> models;
    platform::foundation::Date syncedAt;
  };

  static std::string emoji() { return "🔌"; }

  // In memory only.
  CommandCodeLocalStore();
  ~CommandCodeLocalStore();
  // "models.json" in the storage's directory for the CommandCode plugin; in memory only (and
  // logged) without a storage service. No file is touched.
  explicit CommandCodeLocalStore(const std::shared_ptr<provider_storage::StorageProviding>& storage);

  // The cached list, or nothing. While nothing was loaded or saved, the file is looked for again
  // only once its directory reports a change (the first call always looks); once a list is in
  // memory the file is not read any more.
  std::optional<CachedModelList> loadModels();
  // Replaces the list, in memory and in the file; an empty list changes nothing.
  void saveModels(const std::vector<kit_llm::LLMModelInfo>& models, platform::foundation::Date syncedAt);

  const std::optional<std::filesystem::path>& snapshotFileURL() const noexcept { return snapshotFileURL_; }

 private:
  struct CachedModel {
    std::string id;
    std::optional<std::string> displayName;
    std::optional<std::int64_t> contextWindowSize;
  };
  struct Snapshot {
    std::vector<CachedModel> models;
    platform::foundation::Date syncedAt;
  };

  std::optional<Snapshot> readSnapshot() const;
  void writeSnapshot(const Snapshot& snapshot) const;
  void removeLeftoverTemporaryFile() const;

  std::mutex lock_;
  std::optional<std::filesystem::path> snapshotFileURL_;
  std::unique_ptr<platform::paths::FileChangeWatch> snapshotFileWatch_;
  std::optional<Snapshot> memory_;
};

}  // namespace kivo::plugin_llm_provider_command_code
