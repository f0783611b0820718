/*
 * Opens the safetensors files of a model folder and joins their tensors into one lookup by name.
 * If an index file exists it decides which shards are opened, and each tensor it lists must be in
 * its shard; otherwise every safetensors file in the folder is taken. Both ways end in the same
 * loop, which registers the tensors through add(). The lookup holds pointers into the opened
 * files, which files_ keeps alive.
 */
#include "KitLocalLMTensors/TensorStore.hpp"

#include <algorithm>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "KitLocalLMTensors/RuntimeFailure.hpp"

namespace kivo::kit_local_lm_tensors {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Ignores the case of the suffix, skips names that start with a dot and wants at least one
// character before the suffix. The cast to unsigned char is needed because std::tolower is
// undefined for negative values.
bool isSafetensorsName(const std::string& name) {
  constexpr std::string_view suffix = ".safetensors";
  if (name.empty() || name.front() == '.' || name.size() <= suffix.size()) return false;
  const auto tail = name.substr(name.size() - suffix.size());
  return std::equal(tail.begin(), tail.end(), suffix.begin(), suffix.end(),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// A shard the index names must be a plain file name of the model folder.
bool isPlainShardName(const std::string& name) {
  return isSafetensorsName(name) && name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

json readIndex(const fs::path& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  if (error) throw RuntimeFailure("cannot read " + path.filename().string() + ": " + error.message());
  // The size is checked before the text is read into memory.
  if (size > TensorStore::kMaxIndexBytes) throw RuntimeFailure(path.filename().string() + " is too large");
  std::ifstream stream(path, std::ios::binary);
  std::ostringstream text;
  text << stream.rdbuf();
  if (!stream) throw RuntimeFailure("cannot read " + path.filename().string());
  try {
    return json::parse(text.str());
  } catch (const json::exception& failure) {
    throw RuntimeFailure(path.filename().string() + " is not valid JSON (" + failure.what() + ")");
  }
}

}  // namespace

TensorStore TensorStore::openDirectory(const fs::path& directory) {
  TensorStore store;
  const fs::path indexPath = directory / kIndexFileName;
  std::error_code error;
  if (fs::exists(indexPath, error)) {
    const json index = readIndex(indexPath);
    const auto weightMap = index.is_object() ? index.find("weight_map") : index.end();
    if (weightMap == index.end() || !weightMap->is_object()) {
      throw RuntimeFailure(std::string(kIndexFileName) + " has no weight_map");
    }
    // Collects the distinct shard names first, so that a shard named by thousands of tensors is
    // opened once.
    std::map<std::string, std::shared_ptr<const SafetensorsFile>> shards;
    for (const auto& [tensor, shard] : weightMap->items()) {
      if (!shard.is_string() || !isPlainShardName(shard.get<std::string>())) {
        throw RuntimeFailure(std::string(kIndexFileName) + " names an invalid shard for " + tensor);
      }
      shards.emplace(shard.get<std::string>(), nullptr);
    }
    for (auto& [name, file] : shards) {
      file = SafetensorsFile::open(directory / name);
      store.files_.push_back(file);
    }
    for (const auto& [tensor, shard] : weightMap->items()) {
      // Catches an index that does not fit its shards when the model is opened, not at the first
      // lookup. The at() call cannot miss, because the loop above entered each of these names.
      if (!shards.at(shard.get<std::string>())->find(tensor)) {
        throw RuntimeFailure("tensor " + tensor + " is not in the shard " + shard.get<std::string>() +
                             " that the index names");
      }
    }
  } else {
    std::vector<fs::path> paths;
    for (const auto& entry : fs::directory_iterator(directory, error)) {
      if (isSafetensorsName(entry.path().filename().string())) paths.push_back(entry.path());
    }
    if (error) throw RuntimeFailure("cannot list the model folder: " + error.message());
    // Directory iteration has no defined order; sorting makes the order of the files, and so which
    // error appears first, repeatable.
    std::sort(paths.begin(), paths.end());
    for (const auto& path : paths) store.files_.push_back(SafetensorsFile::open(path));
  }
  if (store.files_.empty()) throw RuntimeFailure("the model folder has no safetensors weights");
  for (const auto& file : store.files_) {
    for (const auto& tensor : file->tensors()) store.add(tensor);
  }
  return store;
}

// The address is stored, so the argument must be an element of an opened file's list and not a
// temporary. A name already present is an error, as emplace would silently keep the first tensor.
void TensorStore::add(const TensorView& tensor) {
  if (!byName_.emplace(tensor.name, &tensor).second) {
    throw RuntimeFailure("tensor " + tensor.name + " is in more than one weights file");
  }
}

const TensorView* TensorStore::find(std::string_view name) const {
  const auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : it->second;
}

// For tensors a model cannot do without; find() returns null instead, for optional ones.
const TensorView& TensorStore::require(std::string_view name) const {
  if (const auto* tensor = find(name)) return *tensor;
  throw RuntimeFailure("missing tensor " + std::string(name));
}

std::vector<std::string> TensorStore::names() const {
  std::vector<std::string> result;
  result.reserve(byName_.size());
  for (const auto& [name, tensor] : byName_) result.emplace_back(name);
  // Sorted here so that the result does not depend on the map's own order.
  std::sort(result.begin(), result.end());
  return result;
}

}  // namespace kivo::kit_local_lm_tensors
