/*
 * Caches the last fetched model list in memory, backed by one JSON file when a storage service is
 * available. saveModels replaces the list in memory first and then writes the file, while
 * loadModels answers from memory and turns to the file only while memory is empty. Both public
 * calls take the lock; the private read and write helpers do not, so they must run with it held.
 */
#include "PluginLLMProviderCommandCode/CommandCodeLocalStore.hpp"

#include <system_error>
#include <utility>

#include "Platform/Json/Json.hpp"
#include "Platform/Log/Logger.hpp"
#include "Platform/Paths/FileChangeWatch.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "PluginLLMProviderCommandCode/CommandCodeProviderPlugin.hpp"
#include "ProviderStorage/StorageProviding.hpp"

namespace kivo::plugin_llm_provider_command_code {

namespace {

namespace fs = std::filesystem;
namespace pj = platform::json;
using platform::log::pub;

const platform::log::Logger& logger() {
  static const platform::log::Logger instance("com.vorlane.kivo", "plugin.commandcode.local-store");
  return instance;
}

}  // namespace

CommandCodeLocalStore::CommandCodeLocalStore() = default;

CommandCodeLocalStore::CommandCodeLocalStore(const std::shared_ptr<provider_storage::StorageProviding>& storage) {
  if (!storage) {
    // Returning here leaves both the path and the watch empty, which is what keeps later loads and
    // saves away from the disk.
    logger().error(pub(t()), "storage is nil; model list cache stays in-memory only");
    return;
  }
  snapshotFileURL_ = storage->directory(CommandCodeProviderPlugin::pluginID) / fileName;
  snapshotFileWatch_ = std::make_unique<platform::paths::FileChangeWatch>(*snapshotFileURL_);
}

// Defined here because the header only forward-declares FileChangeWatch, and unique_ptr needs the
// full type to destroy it.
CommandCodeLocalStore::~CommandCodeLocalStore() = default;

std::optional<CommandCodeLocalStore::Snapshot> CommandCodeLocalStore::readSnapshot() const {
  if (!snapshotFileURL_) return std::nullopt;
  std::error_code error;
  const auto text = platform::paths::readFile(*snapshotFileURL_, error);
  if (!text) return std::nullopt;
  // One bad entry rejects the whole list: with three models and no "id" in the second, the result
  // is nothing rather than two models.
  try {
    const pj::Json object = pj::parse(*text);
    Snapshot snapshot;
    const pj::Json models = pj::require<pj::Json>(object, "models");
    if (!models.is_array()) throw pj::JsonError(pj::JsonError::Kind::typeMismatch, "expected an array", "models");
    for (const pj::Json& model : models) {
      snapshot.models.push_back({pj::require<std::string>(model, "id"),
                                 pj::getOptional<std::string>(model, "displayName"),
                                 pj::getOptional<std::int64_t>(model, "contextWindowSize")});
    }
    snapshot.syncedAt =
        platform::foundation::Date::fromTimeIntervalSinceReferenceDate(pj::require<double>(object, "syncedAt"));
    return snapshot;
  } catch (const pj::JsonError&) {
    logger().error(pub(t()), "decode model list cache failed; fall back to static catalog");
    return std::nullopt;
  }
}

// Dereferences the path unchecked, so the caller must have found one first.
void CommandCodeLocalStore::removeLeftoverTemporaryFile() const {
  std::error_code ignored;
  fs::remove(snapshotFileURL_->parent_path() / temporaryFileName, ignored);
}

void CommandCodeLocalStore::writeSnapshot(const Snapshot& snapshot) const {
  if (!snapshotFileURL_) return;
  std::string bytes;
  try {
    pj::OrderedJson models = pj::OrderedJson::array();
    for (const CachedModel& model : snapshot.models) {
      pj::OrderedJson entry = {{"id", model.id}};
      pj::setOptional(entry, "displayName", model.displayName);
      pj::setOptional(entry, "contextWindowSize", model.contextWindowSize);
      models.push_back(std::move(entry));
    }
    const pj::OrderedJson object = {{"models", std::move(models)},
                                    {"syncedAt", snapshot.syncedAt.timeIntervalSinceReferenceDate()}};
    bytes = pj::dump(object);
  } catch (const std::exception&) {
    logger().error(pub(t()), "encode model list cache failed");
    return;
  }
  std::error_code error;
  platform::paths::createDirectories(snapshotFileURL_->parent_path(), error);
  // One error code runs through both steps: a failed directory creation skips the write, and the
  // line below logs whichever step failed.
  if (!error) platform::paths::writeFileAtomically(*snapshotFileURL_, bytes, error);
  if (error) logger().error(pub(t()), "persist model list cache failed: ", pub(error.message()));
  removeLeftoverTemporaryFile();
}

std::optional<CommandCodeLocalStore::CachedModelList> CommandCodeLocalStore::loadModels() {
  std::lock_guard guard(lock_);
  // The order of the tests matters: once memory holds a list, the change is not taken at all. A
  // read that fails leaves memory empty, and the file is read again only after the watch reports
  // another change.
  if (!memory_ && snapshotFileWatch_ && snapshotFileWatch_->takeChange()) memory_ = readSnapshot();
  if (!memory_) return std::nullopt;
  CachedModelList list;
  list.syncedAt = memory_->syncedAt;
  for (const CachedModel& model : memory_->models) {
    list.models.emplace_back(model.id, model.displayName, model.contextWindowSize, std::nullopt, std::nullopt, true,
                             false, true, false, std::nullopt);
  }
  return list;
}

void CommandCodeLocalStore::saveModels(const std::vector<kit_llm::LLMModelInfo>& models,
                                       platform::foundation::Date syncedAt) {
  if (models.empty()) return;
  Snapshot snapshot;
  snapshot.syncedAt = syncedAt;
  for (const kit_llm::LLMModelInfo& model : models) {
    snapshot.models.push_back({model.id, model.displayName, model.contextWindowSize});
  }
  std::lock_guard guard(lock_);
  // Set before the write, so the new list is served even when the file cannot be written.
  memory_ = snapshot;
  writeSnapshot(snapshot);
}

}  // namespace kivo::plugin_llm_provider_command_code
