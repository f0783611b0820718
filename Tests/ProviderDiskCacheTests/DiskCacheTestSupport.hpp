#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Foundation/Bytes.hpp"
#include "Platform/Log/LogSink.hpp"
#include "Support/AwaitTask.hpp"

namespace disk_cache_test {

namespace fs = std::filesystem;

using kivo::test::await;

inline kivo::platform::foundation::Bytes bytes(const std::string& text) {
  return kivo::platform::foundation::toBytes(text);
}

inline std::string text(const std::optional<kivo::platform::foundation::Bytes>& data) {
  return data ? kivo::platform::foundation::toString(*data) : std::string("<none>");
}

inline void writeFile(const fs::path& path, const std::string& contents) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << contents;
}

inline std::string readFile(const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  std::ostringstream contents;
  contents << stream.rdbuf();
  return contents.str();
}

inline std::vector<std::string> fileNames(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

inline std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// The texts of the records one logger category writes while it lives.
class CapturedLog {
 public:
  explicit CapturedLog(std::string category) : category_(std::move(category)) {
    token_ = kivo::platform::log::addSink([this](const kivo::platform::log::Record& record) {
      if (record.subsystem != "com.vorlane.kivo.provider-disk-cache" || record.category != category_) return;
      std::lock_guard guard(mutex_);
      texts_.push_back(record.text);
    });
  }
  std::vector<std::string> texts() {
    std::lock_guard guard(mutex_);
    return texts_;
  }

 private:
  std::string category_;
  std::mutex mutex_;
  std::vector<std::string> texts_;
  kivo::platform::log::SinkToken token_;
};

}  // namespace disk_cache_test
