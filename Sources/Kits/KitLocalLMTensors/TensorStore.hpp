#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "KitLocalLMTensors/SafetensorsFile.hpp"

namespace kivo::kit_local_lm_tensors {

// Every tensor of a model folder. With "model.safetensors.index.json" the shards it names are
// opened (each once) and every tensor must be in the shard the index gives; without it every
// visible "*.safetensors" file of the folder is read. A name found in two files is refused.
class TensorStore {
 public:
  static constexpr const char* kIndexFileName = "model.safetensors.index.json";
  static constexpr std::uintmax_t kMaxIndexBytes = 64ull << 20;

  // Throws RuntimeFailure when the folder has no weights or a file or the index is invalid.
  static TensorStore openDirectory(const std::filesystem::path& directory);

  const TensorView* find(std::string_view name) const;
  // Throws RuntimeFailure "missing tensor <name>" when the model has no such tensor.
  const TensorView& require(std::string_view name) const;
  bool contains(std::string_view name) const { return find(name) != nullptr; }
  // Sorted.
  std::vector<std::string> names() const;
  const std::vector<std::shared_ptr<const SafetensorsFile>>& files() const { return files_; }

 private:
  void add(const TensorView& tensor);

  std::vector<std::shared_ptr<const SafetensorsFile>> files_;
  std::unordered_map<std::string_view, const TensorView*> byName_;
};

}  // namespace kivo::kit_local_lm_tensors
