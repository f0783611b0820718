#include "PluginLLMProviderMiniMax/MiniMaxLocalStore.hpp"

#include <nlohmann/json.hpp>
#include <system_error>

#include "Platform/Json/Json.hpp"
#include "Platform/Log/Logger.hpp"
#include "Platform/Paths/FileChangeWatch.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "PluginLLMProviderMiniMax/MiniMaxOpenAIProvider.hpp"
#include "ProviderStorage/StorageProviding.hpp"

namespace kivo::plugin_llm_provider_minimax {

namespace {

using platform::log::pub;

const platform::log::Logger& logger() {
  static const platform::log::Logger instance("com.vorlane.kivo", "plugin.minimax.local-store");
  return instance;
}

template <class T>
std::optional<T> optionalMember(const nlohmann::json& object, const char* key, bool (nlohmann::json::*is)() const,
                                bool& valid) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::nullopt;
  if (!((*found).*is)()) {
    valid = false;
    return std::nullopt;
  }
  return found->get<T>();
}

}  // namespace

MiniMaxLocalStore::MiniMaxLocalStore() = default;
MiniMaxLocalStore::~MiniMaxLocalStore() = default;

void MiniMaxLocalStore::configure(const std::shared_ptr<provider_storage::StorageProviding>& storage) {
  if (!storage) {
    configure(std::optional<std::filesystem::path>());
    return;
  }
  configure(std::optional<std::filesystem::path>(storage->directory(pluginID)));
}

void MiniMaxLocalStore::configure(std::optional<std::filesystem::path> directory) {
  std::lock_guard guard(lock_);
  if (!directory) {
    logger().error(pub(t()), "storage is nil; model list cache stays in-memory only");
    snapshotFileURL_.reset();
    snapshotFileWatch_.reset();
    return;
  }
  snapshotFileURL_ = *directory / fileName;
  snapshotFileWatch_ = std::make_unique<platform::paths::FileChangeWatch>(*snapshotFileURL_);
}

std::optional<std::filesystem::path> MiniMaxLocalStore::snapshotFileURL() const {
  std::lock_guard guard(lock_);
  return snapshotFileURL_;
}

std::optional<MiniMaxLocalStore::Loaded> MiniMaxLocalStore::loadModels() {
  std::lock_guard guard(lock_);
  if (!memory_) {
    if (!snapshotFileWatch_ || !snapshotFileWatch_->takeChange()) return std::nullopt;
    memory_ = readFile();
    if (!memory_) return std::nullopt;
  }
  Loaded loaded{{}, memory_->syncedAt};
  loaded.models.reserve(memory_->models.size());
  for (const auto& cached : memory_->models) {
    auto window =
        cached.contextWindowSize ? cached.contextWindowSize : MiniMaxOpenAIProvider::derivedContextWindow(cached.id);
    const bool vision = cached.supportsVision.value_or(MiniMaxOpenAIProvider::derivedVision(cached.id));
    loaded.models.emplace_back(cached.id, cached.displayName, window, std::nullopt, std::nullopt, true, vision, true,
                               false, MiniMaxOpenAIProvider::reasoningCapability(cached.id));
  }
  return loaded;
}

void MiniMaxLocalStore::saveModels(const std::vector<kit_llm::LLMModelInfo>& models,
                                   platform::foundation::Date syncedAt) {
  if (models.empty()) return;
  Snapshot snapshot{{}, syncedAt};
  snapshot.models.reserve(models.size());
  for (const auto& model : models) {
    snapshot.models.push_back({model.id, model.displayName, model.contextWindowSize, model.supportsVision});
  }
  std::lock_guard guard(lock_);
  memory_ = snapshot;
  writeFile(snapshot);
}

std::optional<MiniMaxLocalStore::Snapshot> MiniMaxLocalStore::readFile() const {
  if (!snapshotFileURL_) return std::nullopt;
  std::error_code error;
  auto text = platform::paths::readFile(*snapshotFileURL_, error);
  if (!text) return std::nullopt;

  auto decoded = [&]() -> std::optional<Snapshot> {
    auto json = platform::json::tryParse(*text);
    if (!json || !json->is_object()) return std::nullopt;
    const auto models = json->find("models");
    const auto syncedAt = json->find("syncedAt");
    if (models == json->end() || !models->is_array() || syncedAt == json->end() || !syncedAt->is_number()) {
      return std::nullopt;
    }
    Snapshot snapshot{{}, platform::foundation::Date::fromTimeIntervalSinceReferenceDate(syncedAt->get<double>())};
    for (const auto& entry : *models) {
      if (!entry.is_object()) return std::nullopt;
      const auto id = entry.find("id");
      if (id == entry.end() || !id->is_string()) return std::nullopt;
      bool valid = true;
      CachedModel model{
          id->get<std::string>(), optionalMember<std::string>(entry, "displayName", &nlohmann::json::is_string, valid),
          optionalMember<std::int64_t>(entry, "contextWindowSize", &nlohmann::json::is_number_integer, valid),
          optionalMember<bool>(entry, "supportsVision", &nlohmann::json::is_boolean, valid)};
      if (!valid) return std::nullopt;
      snapshot.models.push_back(std::move(model));
    }
    return snapshot;
  }();
  if (!decoded) logger().error(pub(t()), "decode model list cache failed; fall back to static catalog");
  return decoded;
}

void MiniMaxLocalStore::writeFile(const Snapshot& snapshot) const {
  if (!snapshotFileURL_) return;
  nlohmann::ordered_json models = nlohmann::ordered_json::array();
  for (const auto& model : snapshot.models) {
    nlohmann::ordered_json entry;
    entry["id"] = model.id;
    if (model.displayName) entry["displayName"] = *model.displayName;
    if (model.contextWindowSize) entry["contextWindowSize"] = *model.contextWindowSize;
    if (model.supportsVision) entry["supportsVision"] = *model.supportsVision;
    models.push_back(std::move(entry));
  }
  nlohmann::ordered_json file;
  file["models"] = std::move(models);
  file["syncedAt"] = snapshot.syncedAt.timeIntervalSinceReferenceDate();
  auto bytes = platform::json::tryDump(file);
  if (!bytes) {
    logger().error(pub(t()), "encode model list cache failed");
    return;
  }
  const auto directory = snapshotFileURL_->parent_path();
  std::error_code error;
  platform::paths::createDirectories(directory, error);
  if (!error) platform::paths::writeFileAtomically(*snapshotFileURL_, *bytes, error);
  // A temporary file of an older, interrupted writer is never read; it goes once a write is done.
  std::error_code ignored;
  std::filesystem::remove(directory / temporaryFileName, ignored);
  if (error) logger().error(pub(t()), "persist model list cache failed: ", pub(error.message()));
}

}  // namespace kivo::plugin_llm_provider_minimax
