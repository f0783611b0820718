#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Log/LogSink.hpp"
#include "ProviderStorage/DefaultStorageProvider.hpp"
#include "Support/TestEnvironment.hpp"

using kivo::provider_storage::DefaultStorageProvider;
namespace layout = kivo::provider_storage::storage_layout;
namespace fs = std::filesystem;

TEST(DefaultStorageProvider, MajorVersionAndFolderNameFollowTheVersionText) {
  struct Case {
    std::optional<std::string> text;
    std::int64_t major;
  };
  const std::vector<Case> cases{
      {"7.2.1", 7}, {".5", 5}, {"beta", 6}, {"", 6}, {std::nullopt, 6}, {"+3", 3}, {"99999999999999999999", 6},
      {"..8.1", 8}, {"+-2", 6}};
  for (const auto& c : cases)
    EXPECT_EQ(DefaultStorageProvider::majorVersion(c.text), c.major) << c.text.value_or("<none>");

  EXPECT_EQ(DefaultStorageProvider::defaultDataRootLocation("/base", std::nullopt, "7.2.1"),
            fs::path("/base/com.vorlane.Kivo/db_production_v7"));
  EXPECT_EQ(DefaultStorageProvider::defaultDataRootLocation("/base", "org.example", std::nullopt),
            fs::path("/base/org.example/db_production_v6"));
}

TEST(DefaultStorageProvider, DefaultRootLivesUnderXdgDataHomeAndIsPrivate) {
  const auto root = DefaultStorageProvider::defaultDataRootDirectory();
  EXPECT_EQ(root, fs::path(std::getenv("XDG_DATA_HOME")) / "com.vorlane.Kivo" / "db_production_v6");
  ASSERT_TRUE(fs::is_directory(root));
  EXPECT_EQ(fs::status(root).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST(DefaultStorageProvider, ExplicitRootIsStandardizedAndDirectoriesAreCreated) {
  const auto base = kivo::test::makeTempDirectory("storage");
  DefaultStorageProvider storage(base / "y" / ".." / "data");
  EXPECT_EQ(storage.dataRootDirectory(), base / "data");
  EXPECT_EQ(storage.versionedDataRootDirectories(), std::vector<fs::path>{base / "data"});
  EXPECT_TRUE(fs::is_directory(storage.directory("com.vorlane.kivo.plugin.x")));
  EXPECT_EQ(storage.coreDirectory(), base / "data" / "Core");
  EXPECT_TRUE(fs::is_directory(base / "data" / "Core"));
}

TEST(DefaultStorageProvider, VersionedRootsAreTheNumberedSiblingsOfTheSameFamily) {
  const auto base = kivo::test::makeTempDirectory("versions");
  for (const char* name : {"db_production_v10", "db_production_v5", "db_production_vX", "db_debug_v7",
                           ".db_production_v3", "db_production_v6"}) {
    fs::create_directories(base / name);
  }
  std::ofstream(base / "db_production_v4") << "not a directory";
  EXPECT_EQ(layout::versionedDataRoots(base / "db_production_v6"),
            (std::vector<fs::path>{base / "db_production_v5", base / "db_production_v6", base / "db_production_v10"}));

  fs::create_directories(base / "db_production_vbeta");
  EXPECT_EQ(layout::versionedDataRoots(base / "db_production_vbeta").back(), base / "db_production_vbeta");

  EXPECT_EQ(layout::versionedDataRoots(base / "db_debug_v7"), std::vector<fs::path>{base / "db_debug_v7"});
}

TEST(DefaultStorageProvider, UncreatableDirectoryIsLoggedAndStillReturned) {
  const auto base = kivo::test::makeTempDirectory("blocked");
  std::ofstream(base / "file") << "x";
  std::vector<std::string> lines;
  auto token =
      kivo::platform::log::addSink([&](const kivo::platform::log::Record& record) { lines.push_back(record.text); });
  DefaultStorageProvider storage(base / "file" / "root");
  const auto dir = storage.directory("p");
  EXPECT_EQ(dir, base / "file" / "root" / "p");
  ASSERT_EQ(lines.size(), 2u);  // the root at construction, then the plugin directory
  EXPECT_NE(lines[1].find("Failed to create directory " + dir.string() + ": "), std::string::npos) << lines[1];
}

TEST(DefaultStorageProvider, TotalSizeCountsFilesOfEveryVersionedRoot) {
  kivo::platform::async::ScopedMainActor main;
  const auto base = kivo::test::makeTempDirectory("size");
  DefaultStorageProvider storage(base / "db_production_v6");
  std::int64_t empty = -1, filled = -1;
  kivo::platform::async::spawn(
      [&]() -> kivo::platform::async::Task<void> { empty = co_await storage.totalDataSize(); });
  main.runUntilIdle();
  EXPECT_EQ(empty, 0);

  fs::create_directories(base / "db_production_v5" / "p");
  std::ofstream(base / "db_production_v5" / "p" / "a.bin") << std::string(10000, 'a');
  std::ofstream(base / "db_production_v6" / "b.bin") << std::string(5000, 'b');
  kivo::platform::async::spawn(
      [&]() -> kivo::platform::async::Task<void> { filled = co_await storage.totalDataSize(); });
  main.runUntilIdle();
  EXPECT_GE(filled, 15000);
}
