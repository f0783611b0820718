#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <span>

namespace kivo::kit_local_lm_tensors {

// A whole file mapped read-only into memory for as long as the object lives.
class MappedFile {
 public:
  // Throws RuntimeFailure when the file cannot be opened, is not a regular file or is empty.
  static std::shared_ptr<const MappedFile> open(const std::filesystem::path& path);

  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  std::span<const std::byte> bytes() const { return {data_, size_}; }
  const std::filesystem::path& path() const { return path_; }

 private:
  MappedFile(std::filesystem::path path, const std::byte* data, std::size_t size);

  std::filesystem::path path_;
  const std::byte* data_;
  std::size_t size_;
};

}  // namespace kivo::kit_local_lm_tensors
