#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "ProviderStorage/DefaultStorageProvider.hpp"
#include "ProviderStorage/StorageDataMigration.hpp"
#include "Support/TestEnvironment.hpp"

using namespace kivo::provider_storage;
namespace fs = std::filesystem;

TEST(StorageDataMigration, LegacyRootsAreTheOtherVersionsOfTheSameFamily) {
  const auto base = kivo::test::makeTempDirectory("family");
  for (const char* name :
       {"db_production_v4", "db_production_v5", "db_production_v7", "db_debug_v2", "db_debug_v3", "db_production_v2"}) {
    fs::create_directories(base / name);
  }
  DefaultStorageProvider production(base / "db_production_v6");
  auto context = StorageDataMigration::migrationContext(production, "p");
  EXPECT_EQ(context.currentMajorVersion(), 6);
  EXPECT_EQ(context.legacyDataRootDirectories(), (std::map<std::int64_t, fs::path>{{2, base / "db_production_v2"},
                                                                                   {4, base / "db_production_v4"},
                                                                                   {5, base / "db_production_v5"},
                                                                                   {7, base / "db_production_v7"}}));

  DefaultStorageProvider debug(base / "db_debug_v3");
  EXPECT_EQ(StorageDataMigration::migrationContext(debug, "p").legacyDataRootDirectories(),
            (std::map<std::int64_t, fs::path>{{2, base / "db_debug_v2"}}));
}

TEST(StorageDataMigration, MigratePluginDataMergesLegacyNamesOnce) {
  const auto base = kivo::test::makeTempDirectory("merge");
  fs::create_directories(base / "db_production_v5" / "PluginManager");
  std::ofstream(base / "db_production_v5" / "PluginManager" / "a.txt") << "legacy";
  DefaultStorageProvider storage(base / "db_production_v6");
  storage.migratePluginData("com.vorlane.kivo.plugin.plugin-manager", {"PluginManager"});
  const auto target = base / "db_production_v6" / "com.vorlane.kivo.plugin.plugin-manager";
  EXPECT_TRUE(fs::exists(target / "a.txt"));
  EXPECT_TRUE(fs::exists(target / ".kivo-storage-migration.json"));
}
