// A disk for Platform/Paths' background writes that holds every write until it is let through:
// while it runs (its BackgroundWriter with it), whoever asks for a write can be seen not to wait for
// the disk, and what reaches each file is kept in order.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Paths/BackgroundWrites.hpp"
#include "Platform/Paths/FileOperations.hpp"

namespace kivo::test {

class HeldDisk {
 public:
  HeldDisk()
      : writer_([this](const std::filesystem::path& file, std::string_view bytes, std::error_code& error,
                       std::filesystem::perms mode, platform::paths::ExistingTarget existing) {
          std::unique_lock lock(mutex_);
          ++held_;
          changed_.notify_all();
          changed_.wait(lock, [&] { return open_; });
          --held_;
          written_[file].emplace_back(bytes);
          lock.unlock();
          platform::paths::writeFileAtomically(file, bytes, error, mode, existing);
        }) {}
  // Lets what is held through, then the writer makes what is left.
  ~HeldDisk() { letThrough(); }

  HeldDisk(const HeldDisk&) = delete;
  HeldDisk& operator=(const HeldDisk&) = delete;

  // Every write from now on reaches the disk.
  void letThrough() {
    const std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // Waits until a write is held at the disk; whether one is within 10 s.
  bool holdsAWrite() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return held_ > 0; });
  }
  // The bytes of each write of `file` that reached the disk, in order.
  std::vector<std::string> written(const std::filesystem::path& file) {
    const std::lock_guard lock(mutex_);
    return written_[file];
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  int held_ = 0;
  std::map<std::filesystem::path, std::vector<std::string>> written_;
  platform::paths::BackgroundWriter writer_;  // last: it ends, making every write, before the rest goes
};

}  // namespace kivo::test
