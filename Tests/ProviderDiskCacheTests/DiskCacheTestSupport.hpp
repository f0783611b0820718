#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Foundation/Bytes.hpp"
#include "Support/AwaitTask.hpp"
#include "Support/LogCapture.hpp"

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

// The texts of the records one logger category of the disk cache writes while it lives.
struct CapturedLog : kivo::test::LogCapture {
  explicit CapturedLog(std::string category)
      : LogCapture([category = std::move(category)](const Record& record) {
          return record.subsystem == "com.vorlane.kivo.provider-disk-cache" && record.category == category;
        }) {}
};

}  // namespace disk_cache_test
