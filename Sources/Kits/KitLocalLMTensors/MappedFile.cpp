/*
 * Maps a whole regular file read-only into memory and hands it out as a shared object. The mapping
 * lasts until the last shared_ptr is gone; pointers into it are invalid after that.
 */
#include "KitLocalLMTensors/MappedFile.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "KitLocalLMTensors/RuntimeFailure.hpp"

namespace kivo::kit_local_lm_tensors {
namespace {

[[noreturn]] void fail(const std::filesystem::path& path, const std::string& what) {
  throw RuntimeFailure("cannot map " + path.filename().string() + ": " + what);
}

}  // namespace

std::shared_ptr<const MappedFile> MappedFile::open(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail(path, std::strerror(errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    // Saved before close, which may overwrite errno.
    const int error = errno;
    ::close(fd);
    fail(path, std::strerror(error));
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    fail(path, "not a regular file");
  }
  // mmap refuses a length of zero, so an empty file gets its own message here.
  if (info.st_size <= 0) {
    ::close(fd);
    fail(path, "empty file");
  }
  const auto size = static_cast<std::size_t>(info.st_size);
  void* mapping = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  // The mapping stays valid after the descriptor is closed, so the descriptor is released on
  // success and failure alike.
  const int error = errno;
  ::close(fd);
  if (mapping == MAP_FAILED) fail(path, std::strerror(error));
  return std::shared_ptr<const MappedFile>(new MappedFile(path, static_cast<const std::byte*>(mapping), size));
}

MappedFile::MappedFile(std::filesystem::path path, const std::byte* data, std::size_t size)
    : path_(std::move(path)), data_(data), size_(size) {}

MappedFile::~MappedFile() { ::munmap(const_cast<std::byte*>(data_), size_); }

}  // namespace kivo::kit_local_lm_tensors
