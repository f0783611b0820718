#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "KitLocalLMTensors/MappedFile.hpp"
#include "KitLocalLMTensors/TensorView.hpp"

namespace kivo::kit_local_lm_tensors {

// A safetensors file: an 8-byte little-endian header length, a JSON header naming each tensor's
// element type, shape and byte range, then the data. Everything in the header is checked before
// use: the header must fit in the file and be a JSON object, each byte range must lie in the data
// section, match the element count of its shape and not overlap another.
class SafetensorsFile {
 public:
  static constexpr std::uint64_t kMaxHeaderBytes = 100ull << 20;
  static constexpr int kMaxRank = 8;

  // Throws RuntimeFailure naming the file and what is wrong with it.
  static std::shared_ptr<const SafetensorsFile> open(const std::filesystem::path& path);
  static std::shared_ptr<const SafetensorsFile> parse(std::shared_ptr<const MappedFile> file);

  const std::filesystem::path& path() const { return file_->path(); }
  // Sorted by name.
  const std::vector<TensorView>& tensors() const { return tensors_; }
  const TensorView* find(std::string_view name) const;
  const std::map<std::string, std::string>& metadata() const { return metadata_; }

 private:
  SafetensorsFile() = default;

  std::shared_ptr<const MappedFile> file_;
  std::vector<TensorView> tensors_;
  std::map<std::string, std::string> metadata_;
};

}  // namespace kivo::kit_local_lm_tensors
