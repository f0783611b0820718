#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "KitLLM/Records/LLMModelInfo.hpp"

namespace kivo::platform::paths {
class FileChangeWatch;
}

namespace kivo::kit_user_models {

// Thrown by UserModelStore::save for an id that is empty or only white space.
class UserModelStoreError : public std::invalid_argument {
 public:
  enum class Kind { invalidModelID };

  explicit UserModelStoreError(Kind kind);
  Kind kind() const noexcept { return kind_; }

 private:
  Kind kind_;
};

// The user-defined models of one cloud provider: models the user adds to the provider's built-in
// list, or enters under a built-in id to change it. Kept in memory until a directory is configured,
// then in the file `<directory>/<fileName>` (compact JSON: {"schemaVersion":1,"models":[…]}).
//
// Every operation takes the store's lock for its whole run, file input and output included, so a
// store may be used from any thread. The file is read once and then served from memory, missing or
// not, until its directory reports a change (see platform::paths::FileChangeWatch): a file the user
// edits while the server runs is read again at the next operation, and an unchanged one is never
// looked at again (the store's own writes are not taken for edits). Every change rewrites the
// whole file atomically. A file that cannot be read as a whole (missing, not JSON, a key missing
// or of the wrong type anywhere) gives an empty list and is left alone; before the first write
// replaces such a file, its bytes are copied aside to "<fileName>.bak-<UTC time>" so that the
// user's models are never lost to one bad entry.
class UserModelStore {
 public:
  static constexpr std::string_view defaultFileName = "custom-models.json";

  explicit UserModelStore(std::string fileName);
  // As above, with the file's directory given at once (the directory is created at the first write).
  UserModelStore(const std::filesystem::path& directory, std::string fileName);

  ~UserModelStore();
  UserModelStore(const UserModelStore&) = delete;
  UserModelStore& operator=(const UserModelStore&) = delete;

  // Points the store at `directory` (its cached list is dropped in favour of the file), or, with no
  // directory, keeps the store in memory for the run with what it holds (logged once per call).
  void configure(const std::optional<std::filesystem::path>& directory);

  const std::string& fileName() const noexcept { return fileName_; }
  std::optional<std::filesystem::path> fileURL() const;

  // The user's models in stored order: streaming on, no memory or download sizes, not retired, no
  // reasoning capability.
  std::vector<kit_llm::LLMModelInfo> models() const;
  // The first of `models()` with exactly this id, or none; builds no list.
  std::optional<kit_llm::LLMModelInfo> model(std::string_view id) const;
  std::set<std::string> modelIDs() const;

  // Adds `model`, or replaces every entry with its id; the saved model goes to the end of the list.
  // Only its id, display name, context window and vision and tools flags are kept. Throws
  // UserModelStoreError for a blank id, std::filesystem::filesystem_error when the file cannot be
  // written (the list stays as it was).
  void save(const kit_llm::LLMModelInfo& model);
  // Removes every entry with `id` (exact text); writes only when something was removed.
  void remove(std::string_view id);
  // Deletes the file (a missing one is no error) and empties the list.
  void reset();

 private:
  struct StoredModel {
    std::string id;
    std::string displayName;
    std::optional<std::int64_t> contextWindowSize;
    bool supportsVision = false;
    bool supportsTools = false;

    kit_llm::LLMModelInfo info() const;
  };
  struct Payload {
    std::int64_t schemaVersion = 1;
    std::vector<StoredModel> models;
  };

  // The list as it stands (read again first when the file changed); valid until the next call.
  const Payload& load() const;
  void persist(std::vector<StoredModel> models);
  void keepUnreadableFile() const;
  // After the store's own write or deletion: what the watch saw of it is no news.
  void forgetOwnChanges() const;

  mutable std::mutex lock_;
  const std::string fileName_;
  std::optional<std::filesystem::path> fileURL_;
  mutable std::optional<Payload> memory_;
  // Whether the configured file may have changed since it was read.
  mutable std::unique_ptr<platform::paths::FileChangeWatch> watch_;
  // The configured file exists but could not be read: its bytes are kept aside before it is replaced.
  mutable bool unreadableFileOnDisk_ = false;
};

}  // namespace kivo::kit_user_models
