#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "KernelCore/PluginDataMigrationContext.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::kernel_core::test {

namespace fs = std::filesystem;

// A family of data roots db_production_v<N> below a fresh directory; version 6 is the current one.
class MigrationFixture : public ::testing::Test {
 public:
  static constexpr const char* pluginID = "com.example.plugin";

  fs::path base = kivo::test::makeTempDirectory("migration");
  fs::path currentRoot = base / "db_production_v6";

  fs::path root(int version) const { return base / ("db_production_v" + std::to_string(version)); }
  fs::path target() const { return currentRoot / pluginID; }
  fs::path marker() const { return target() / ".kivo-storage-migration.json"; }

  PluginDataMigrationContext context(std::set<int> legacyVersions) const {
    std::map<std::int64_t, fs::path> roots;
    for (int version : legacyVersions) roots.emplace(version, root(version));
    return PluginDataMigrationContext(pluginID, 6, currentRoot, roots);
  }

  static void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }

  static std::optional<std::string> read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  // Relative path of every item below `directory` to its content ("<dir>" for directories).
  static std::map<std::string, std::string> tree(const fs::path& directory) {
    std::map<std::string, std::string> items;
    if (!fs::exists(directory)) return items;
    for (const auto& entry : fs::recursive_directory_iterator(directory)) {
      const std::string name = entry.path().lexically_relative(directory).string();
      items[name] = entry.is_directory() ? "<dir>" : read(entry.path()).value_or("<unreadable>");
    }
    return items;
  }
};

}  // namespace kivo::kernel_core::test
