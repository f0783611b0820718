/*
 * Checks the plugin's life cycle, its purge loop and its data migration. The first two tests
 * install a manual main actor, so queued work runs when the test calls for it, and the loop test
 * also moves the time itself. The migration tests share a fixture that lays out a legacy folder, a
 * preferences file and a plugin directory under one temporary base. They run the migration again
 * on changed files to show what it imports and what it leaves alone.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "KernelCore/KernelCoreContainer.hpp"
#include "KernelCore/PluginDataMigrationContext.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Task.hpp"
#include "Platform/Defaults/PropertyList.hpp"
#include "PluginAgentTempStorage/AgentTempStoragePlugin.hpp"
#include "PluginAgentTempStorage/ExpiredTempFilePurgeScheduler.hpp"
#include "PluginAgentTempStorage/TempStorageSettings.hpp"
#include "ProviderToolManager/DefaultToolManagerProviding.hpp"
#include "Support/TestEnvironment.hpp"

namespace {

namespace fs = std::filesystem;
namespace defaults = kivo::platform::defaults;
using kivo::platform::async::ScopedMainActor;
using namespace kivo::plugin_agent_temp_storage;
using namespace std::chrono_literals;

// The stream is a temporary, so the text is flushed and the file closed before the function
// returns.
void putText(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

std::string readText(const fs::path& file) {
  std::ifstream stream(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(stream), {});
}

TEST(AgentTempStoragePlugin, RegistersItsToolsAtBootAndRemovesThemAtShutdown) {
  ScopedMainActor main;
  // The directory goes into static state, so it is set before the plugin boots.
  AgentTempStoragePluginRuntimeBridge::setResolvedPluginDirectory(kivo::test::makeTempDirectory("temp-plugin"));
  kivo::kernel_core::KernelCoreContainer kernel;
  auto tools = std::make_shared<kivo::provider_tool_manager::DefaultToolManagerProviding>();
  kernel.registerProvider<kivo::provider_tool_manager::ToolManagerProviding>(tools);
  AgentTempStoragePlugin plugin;
  EXPECT_EQ(plugin.order(), 80);
  plugin.onBoot(kernel);
  EXPECT_TRUE(plugin.isPurging());
  const auto byPlugin = tools->toolsByPlugin();
  ASSERT_EQ(byPlugin.size(), 1u);
  EXPECT_EQ(byPlugin[0].first, AgentTempStoragePlugin::pluginID);
  std::vector<std::string> names;
  for (const auto& tool : byPlugin[0].second) names.push_back(tool->name());
  // The vector comparison fixes the order of the tools as well as their names.
  EXPECT_EQ(names, (std::vector<std::string>{"list_temp_files", "read_temp_file", "write_temp_file"}));
  // Lets the work queued during boot run before shutdown begins.
  main.runUntilIdle();
  plugin.onShutdown(kernel);
  EXPECT_FALSE(plugin.isPurging());
  EXPECT_TRUE(tools->toolsByPlugin().empty());
}

TEST(ExpiredTempFilePurgeScheduler, PurgesAtOnceThenEveryIntervalUntilStopped) {
  ScopedMainActor main;
  int purges = 0;
  // The co_return makes this lambda a coroutine, so the exception of the second pass arises inside
  // the task. The counter is declared before the scheduler and therefore outlives it.
  ExpiredTempFilePurgeScheduler scheduler(3600s, [&purges]() -> kivo::platform::async::Task<void> {
    ++purges;
    if (purges == 2) throw std::runtime_error("settings unreadable");
    co_return;
  });
  scheduler.start();
  main.runUntilIdle();
  EXPECT_EQ(purges, 1);
  // One second short of the 3600-second interval, so the count stays at 1; the single second added
  // next completes the interval and brings it to 2.
  main.advance(3599s);
  main.runUntilIdle();
  EXPECT_EQ(purges, 1);
  main.advance(1s);
  main.runUntilIdle();
  EXPECT_EQ(purges, 2);
  main.advance(3600s);
  main.runUntilIdle();
  EXPECT_EQ(purges, 3);  // a failed pass does not end the loop
  scheduler.stop();
  // Gives the stopped loop a chance to finish before two more full intervals pass without a purge.
  main.runUntilIdle();
  main.advance(7200s);
  main.runUntilIdle();
  EXPECT_EQ(purges, 3);
}

// The paths build on one another, so their declaration order matters: base must be initialized
// before dataRoot, and dataRoot before pluginDirectory and context.
struct MigrationTest : ::testing::Test {
  fs::path base = kivo::test::makeTempDirectory("temp-migration");
  fs::path dataRoot = base / "root";
  fs::path legacy = base / "legacy" / "AgentTempStorage";
  fs::path userDefaults = base / "prefs" / "com.vorlane.Kivo.plist";
  fs::path pluginDirectory = dataRoot / AgentTempStoragePlugin::pluginID;
  kivo::kernel_core::PluginDataMigrationContext context{AgentTempStoragePlugin::pluginID, 6, dataRoot, {}};

  void migrate() { AgentTempStoragePlugin::migrateData(context, legacy, userDefaults); }
};

TEST_F(MigrationTest, MergesTheLegacyFolderOnceKeepingDatesAndExistingItems) {
  putText(legacy / "files" / "a.txt", "legacy a");
  putText(legacy / "files" / "kept.txt", "legacy kept");
  // The same name exists on both sides with different text, which shows which copy wins.
  putText(pluginDirectory / "files" / "kept.txt", "current kept");
  // The two entries are access and modification time. A fixed date in the past tells a preserved
  // date from the time of copying.
  const struct timespec old[2] = {{1700000000, 0}, {1700000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (legacy / "files" / "a.txt").c_str(), old, 0), 0);
  migrate();
  EXPECT_EQ(readText(pluginDirectory / "files" / "a.txt"), "legacy a");
  EXPECT_EQ(readText(pluginDirectory / "files" / "kept.txt"), "current kept");
  struct stat copied {};
  ASSERT_EQ(::stat((pluginDirectory / "files" / "a.txt").c_str(), &copied), 0);
  EXPECT_EQ(copied.st_mtim.tv_sec, 1700000000);
  // A purged file does not come back at the next start while the legacy folder is still there.
  fs::remove(pluginDirectory / "files" / "a.txt");
  migrate();
  EXPECT_FALSE(fs::exists(pluginDirectory / "files" / "a.txt"));
}

TEST_F(MigrationTest, ImportsTheLegacyRetentionOnlyWithoutASettingsFile) {
  fs::create_directories(userDefaults.parent_path());
  // Values below one are raised to one: 0 and -3 both give 1, while 14 stays 14.
  for (const std::int64_t value : {std::int64_t{0}, std::int64_t{-3}, std::int64_t{14}}) {
    // Each round needs a plugin directory without settings, or the value of the round before would
    // block the import. The last round leaves 14 behind, which the next step builds on.
    fs::remove_all(pluginDirectory);
    defaults::writePropertyListFile(userDefaults,
                                    defaults::DefaultsValue(defaults::DefaultsDictionary{{retentionDaysKey, value}}));
    migrate();
    EXPECT_EQ(AgentTempStoragePluginLocalStore(pluginDirectory).retentionDays(), std::max<std::int64_t>(1, value));
  }
  // The settings file now exists, so a legacy value of 30 must not replace the stored 14.
  defaults::writePropertyListFile(userDefaults,
                                  defaults::DefaultsValue(defaults::DefaultsDictionary{{retentionDaysKey, 30}}));
  migrate();
  EXPECT_EQ(AgentTempStoragePluginLocalStore(pluginDirectory).retentionDays(), 14);
  // With neither settings nor legacy preferences there is nothing to import, and the migration
  // must not create a settings file.
  fs::remove_all(pluginDirectory);
  fs::remove(userDefaults);
  migrate();
  EXPECT_FALSE(fs::exists(pluginDirectory / "settings.plist"));
}

}  // namespace
