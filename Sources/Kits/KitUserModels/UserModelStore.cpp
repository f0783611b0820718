/*
 * Keeps one provider's user models in memory and, once a directory is set, in a JSON file behind
 * that memory. Every public operation that touches the list takes the lock and goes through
 * `load`, which rereads the file only after the watch reports a change or when nothing is cached.
 * `save` and `remove` edit a copy of the list and hand it to `persist`, which replaces the cached
 * list only after the file is written. The private helpers take no lock themselves, so they must
 * be called with it held.
 */
#include "KitUserModels/UserModelStore.hpp"

#include <algorithm>
#include <cctype>
#include <system_error>
#include <utility>

#include "Platform/Json/Json.hpp"
#include "Platform/Log/Logger.hpp"
#include "Platform/Paths/FileChangeWatch.hpp"
#include "Platform/Paths/FileOperations.hpp"

namespace kivo::kit_user_models {
namespace {

namespace fs = std::filesystem;
namespace json = platform::json;

const platform::log::Logger& logger() {
  static const platform::log::Logger instance("com.vorlane.kit.user-models", "store");
  return instance;
}

// Empty text counts as blank too, since `all_of` is true for an empty range. The characters are
// taken as unsigned because `std::isspace` is undefined for negative values, which bytes of UTF-8
// text can be.
bool isBlank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

}  // namespace

UserModelStoreError::UserModelStoreError(Kind kind)
    : std::invalid_argument("Model ID must not be empty"), kind_(kind) {}

UserModelStore::UserModelStore(std::string fileName) : fileName_(std::move(fileName)) {}

// Members are initialised in the order the header declares them: the path is built from the name
// already moved into `fileName_`, and the watch from that path. Reordering the declarations would
// break this.
UserModelStore::UserModelStore(const fs::path& directory, std::string fileName)
    : fileName_(std::move(fileName)),
      fileURL_(directory / fileName_),
      watch_(std::make_unique<platform::paths::FileChangeWatch>(*fileURL_)) {}

// Defined here because the header only forward-declares `FileChangeWatch`, and `unique_ptr` needs
// the complete type to delete it.
UserModelStore::~UserModelStore() = default;

void UserModelStore::configure(const std::optional<fs::path>& directory) {
  std::lock_guard guard(lock_);
  if (!directory) {
    logger().error("plugin data directory unavailable; user models stay in-memory only");
    // `memory_` is left as it is, so models already loaded stay available; with no path, later
    // saves change only memory.
    fileURL_.reset();
    watch_.reset();
    return;
  }
  fileURL_ = *directory / fileName_;
  watch_ = std::make_unique<platform::paths::FileChangeWatch>(*fileURL_);
  // Models held so far are not carried over to the new file; the next operation reads that file
  // instead.
  memory_.reset();
  unreadableFileOnDisk_ = false;
}

std::optional<fs::path> UserModelStore::fileURL() const {
  std::lock_guard guard(lock_);
  return fileURL_;
}

const UserModelStore::Payload& UserModelStore::load() const {
  static const Payload none;
  // The change is taken before the file is read, so an edit made during the read is left for the
  // next call to notice.
  if (watch_ && watch_->takeChange()) memory_.reset();
  if (memory_) return *memory_;
  if (!fileURL_) return none;
  std::error_code error;
  const auto text = platform::paths::readFile(*fileURL_, error);
  // Missing or unreadable: an empty list until the file changes.
  memory_ = Payload{};
  // The flag describes the file as last read, so a mark left by earlier contents is cleared before
  // parsing.
  unreadableFileOnDisk_ = false;
  if (!text) return *memory_;
  try {
    const json::Json root = json::parse(*text);
    // Entries are gathered in a local payload, and `memory_` gets it only when all of them are
    // valid. If the third of three entries lacks "id", the exception leaves the empty payload set
    // above, not the first two models.
    Payload payload;
    payload.schemaVersion = json::require<std::int64_t>(root, "schemaVersion");
    const auto entries = json::require<json::Json>(root, "models");
    if (!entries.is_array()) throw json::JsonError(json::JsonError::Kind::typeMismatch, "models is not an array");
    for (const auto& entry : entries) {
      StoredModel model;
      model.id = json::require<std::string>(entry, "id");
      model.displayName = json::require<std::string>(entry, "displayName");
      model.contextWindowSize = json::getOptional<std::int64_t>(entry, "contextWindowSize");
      model.supportsVision = json::require<bool>(entry, "supportsVision");
      model.supportsTools = json::require<bool>(entry, "supportsTools");
      payload.models.push_back(std::move(model));
    }
    memory_ = std::move(payload);
    return *memory_;
  } catch (const std::exception&) {
    // Marks the file so that `keepUnreadableFile` copies it before a save or reset replaces or
    // deletes it.
    unreadableFileOnDisk_ = true;
    return *memory_;
  }
}

kit_llm::LLMModelInfo UserModelStore::StoredModel::info() const {
  return kit_llm::LLMModelInfo(id, displayName, contextWindowSize, std::nullopt, std::nullopt,
                               /*supportsStreaming=*/true, supportsVision, supportsTools, /*isRetired=*/false,
                               std::nullopt);
}

std::vector<kit_llm::LLMModelInfo> UserModelStore::models() const {
  std::lock_guard guard(lock_);
  const Payload& payload = load();
  std::vector<kit_llm::LLMModelInfo> result;
  result.reserve(payload.models.size());
  for (const auto& model : payload.models) result.push_back(model.info());
  return result;
}

std::optional<kit_llm::LLMModelInfo> UserModelStore::model(std::string_view id) const {
  std::lock_guard guard(lock_);
  // `load` returns a reference into the cache, so the lock must stay held until the loop ends.
  for (const auto& model : load().models) {
    if (model.id == id) return model.info();
  }
  return std::nullopt;
}

std::set<std::string> UserModelStore::modelIDs() const {
  std::set<std::string> ids;
  // `models` takes the lock itself; taking it here as well would deadlock, as `std::mutex` is not
  // recursive. The ids can be moved out because the returned list is a temporary.
  for (auto& model : models()) ids.insert(std::move(model.id));
  return ids;
}

void UserModelStore::save(const kit_llm::LLMModelInfo& model) {
  if (isBlank(model.id)) throw UserModelStoreError(UserModelStoreError::Kind::invalidModelID);
  std::lock_guard guard(lock_);
  // Works on a copy, so a failed write leaves the cached list untouched. With stored ids a, b, a,
  // saving a gives b, a.
  std::vector<StoredModel> models = load().models;
  std::erase_if(models, [&](const StoredModel& stored) { return stored.id == model.id; });
  models.push_back({model.id, model.displayName, model.contextWindowSize, model.supportsVision, model.supportsTools});
  persist(std::move(models));
}

void UserModelStore::remove(std::string_view id) {
  std::lock_guard guard(lock_);
  std::vector<StoredModel> models = load().models;
  // An unknown id ends here, without creating or rewriting the file.
  if (std::erase_if(models, [&](const StoredModel& stored) { return stored.id == id; }) == 0) return;
  persist(std::move(models));
}

void UserModelStore::reset() {
  std::lock_guard guard(lock_);
  if (fileURL_) {
    // Without a cached list nobody has looked at the file yet; loading it first finds out whether
    // its bytes need to be copied before the deletion.
    if (!memory_) load();
    keepUnreadableFile();
    std::error_code error;
    // `fs::remove` also returns false for a missing file, without an error, so only a real failure
    // throws. The throw comes before `memory_` is emptied, so the list survives a failed deletion.
    if (!fs::remove(*fileURL_, error) && error && error != std::errc::no_such_file_or_directory) {
      throw fs::filesystem_error("cannot delete user models", *fileURL_, error);
    }
    forgetOwnChanges();
    unreadableFileOnDisk_ = false;
  }
  memory_ = Payload{};
}

void UserModelStore::keepUnreadableFile() const {
  if (!unreadableFileOnDisk_ || !fileURL_) return;
  std::error_code error;
  const fs::path copy = platform::paths::copyAside(*fileURL_, error);
  if (error) {
    // The file went away or cannot be read at all: there is nothing left to keep.
    logger().error("could not keep a copy of the unreadable user models file: ", platform::log::pub(error.message()));
  } else {
    logger().notice("unreadable user models file kept as ", platform::log::pub(copy.filename().string()));
  }
  // Cleared even when the copy failed, so one unreadable version is handled once and a failed copy
  // does not block the write that follows.
  unreadableFileOnDisk_ = false;
}

void UserModelStore::persist(std::vector<StoredModel> models) {
  if (!fileURL_) {
    memory_ = Payload{1, std::move(models)};
    return;
  }
  json::OrderedJson entries = json::OrderedJson::array();
  for (const auto& model : models) {
    json::OrderedJson entry;
    entry["id"] = model.id;
    entry["displayName"] = model.displayName;
    json::setOptional(entry, "contextWindowSize", model.contextWindowSize);
    entry["supportsVision"] = model.supportsVision;
    entry["supportsTools"] = model.supportsTools;
    entries.push_back(std::move(entry));
  }
  json::OrderedJson root;
  root["schemaVersion"] = 1;
  root["models"] = std::move(entries);
  json::DumpOptions options;
  options.escapeSlashes = true;
  const std::string bytes = json::dump(root, options);

  try {
    platform::paths::createDirectories(fileURL_->parent_path());
    // The copy must come before the write, which replaces the old bytes for good.
    keepUnreadableFile();
    platform::paths::writeFileAtomically(*fileURL_, bytes);
  } catch (const fs::filesystem_error& error) {
    logger().error("persist user models failed: ", platform::log::pub(std::string(error.what())));
    // A failed attempt may already have touched the directory, for example with the copy. Dropping
    // that change keeps the cached list in use instead of causing a reread.
    forgetOwnChanges();
    throw;
  }
  memory_ = Payload{1, std::move(models)};
  forgetOwnChanges();
}

void UserModelStore::forgetOwnChanges() const {
  if (watch_) watch_->takeChange();
}

}  // namespace kivo::kit_user_models
