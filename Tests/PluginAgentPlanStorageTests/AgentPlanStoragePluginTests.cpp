/*
 * Drives the plan storage plugin through boot, periodic cleanup, shutdown and the import of an old
 * retention setting, using real temporary folders and a manually advanced main executor. Boot
 * takes its providers from a kernel container, so each test registers what it needs before calling
 * onBoot. Nothing queued on the executor is relied on until runUntilIdle has run, which is why
 * that call sits between each plugin action and the checks on files. The import test needs no
 * kernel: it calls a static function and compares the settings file and the log lines.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KernelCore/KernelCoreContainer.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Defaults/UserDefaults.hpp"
#include "Platform/Foundation/Date.hpp"
#include "Platform/Log/LogSink.hpp"
#include "Platform/Log/Record.hpp"
#include "PluginAgentPlanStorage/AgentPlanStoragePlugin.hpp"
#include "PluginAgentPlanStorage/AgentPlanStorageSettings.hpp"
#include "ProviderStorage/DefaultStorageProvider.hpp"
#include "ProviderToolManager/DefaultToolManagerProviding.hpp"
#include "Support/TestEnvironment.hpp"

namespace {

namespace fs = std::filesystem;
using kivo::kernel_core::KernelCoreContainer;
using kivo::platform::async::ScopedMainActor;
using kivo::platform::foundation::Date;
using kivo::plugin_agent_plan_storage::AgentPlanStoragePlugin;
using kivo::plugin_agent_plan_storage::AgentPlanStoragePluginLocalStore;

// Creates a file whose access and modification times lie 40 days back, past the default retention
// of 30 days. The stream is a temporary that closes at the end of its statement, so the text is on
// disk before the times are set; a later flush would make the file look new again.
void writeExpired(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "old";
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(Date::now().timeIntervalSince1970()) - 40 * 86400;
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

TEST(AgentPlanStoragePlugin, BootRegistersToolsCleansUpEverySixHoursAndShutdownUndoesIt) {
  ScopedMainActor main;
  auto root = kivo::test::makeTempDirectory("plan-plugin");
  auto plans = root / AgentPlanStoragePlugin::pluginID / "plans";
  // Written before boot, so its removal can only come from the cleanup that boot itself starts.
  writeExpired(plans / "old.md");
  KernelCoreContainer kernel;
  kernel.registerProvider<kivo::provider_storage::StorageProviding>(
      std::make_shared<kivo::provider_storage::DefaultStorageProvider>(root));
  auto tools = std::make_shared<kivo::provider_tool_manager::DefaultToolManagerProviding>();
  kernel.registerProvider<kivo::provider_tool_manager::ToolManagerProviding>(tools);

  AgentPlanStoragePlugin plugin;
  plugin.onBoot(kernel);
  main.runUntilIdle();
  EXPECT_TRUE(fs::is_directory(plans));
  EXPECT_FALSE(fs::exists(plans / "old.md"));  // gone right after boot
  auto byPlugin = tools->toolsByPlugin();
  ASSERT_EQ(byPlugin.size(), 1u);
  EXPECT_EQ(byPlugin[0].first, AgentPlanStoragePlugin::pluginID);
  std::vector<std::string> names;
  for (const auto& tool : byPlugin[0].second) names.push_back(tool->name());
  EXPECT_EQ(names, AgentPlanStoragePlugin::toolNames());

  // Already expired when written, so the cleanup timer alone decides when it goes. One second
  // short of six hours it must still exist, and the last second brings the next run.
  writeExpired(plans / "later.md");
  main.advance(std::chrono::hours(6) - std::chrono::seconds(1));
  main.runUntilIdle();
  EXPECT_TRUE(fs::exists(plans / "later.md"));
  main.advance(std::chrono::seconds(1));
  main.runUntilIdle();
  EXPECT_FALSE(fs::exists(plans / "later.md"));

  plugin.onShutdown(kernel);
  main.runUntilIdle();
  EXPECT_FALSE(plugin.service());
  for (const auto& name : AgentPlanStoragePlugin::toolNames()) EXPECT_FALSE(tools->tool(name)) << name;
  // Seven hours exceed the six-hour interval, so a timer left running after shutdown would delete
  // this file.
  writeExpired(plans / "after.md");
  main.advance(std::chrono::hours(7));
  main.runUntilIdle();
  EXPECT_TRUE(fs::exists(plans / "after.md"));
}

// Storage is a hard requirement and its absence makes onBoot throw, while a missing tool manager
// is tolerated. The same plugin object is used for both boots, so a failed boot must leave no
// service behind and must not block a later one.
TEST(AgentPlanStoragePlugin, BootNeedsStorageButNotTheToolManager) {
  ScopedMainActor main;
  AgentPlanStoragePlugin plugin;
  KernelCoreContainer bare;
  try {
    plugin.onBoot(bare);
    ADD_FAILURE() << "boot without storage succeeded";
  } catch (const std::exception& error) {
    EXPECT_NE(std::string(error.what()).find("StorageProviding' is not registered"), std::string::npos) << error.what();
  }
  EXPECT_FALSE(plugin.service());

  KernelCoreContainer storageOnly;
  auto root = kivo::test::makeTempDirectory("plan-plugin");
  storageOnly.registerProvider<kivo::provider_storage::StorageProviding>(
      std::make_shared<kivo::provider_storage::DefaultStorageProvider>(root));
  plugin.onBoot(storageOnly);
  EXPECT_TRUE(plugin.service());
  plugin.onShutdown(storageOnly);
  main.runUntilIdle();
}

// A legacy value is copied into the plugin's settings file only while that file has no value of
// its own. A legacy 0 is stored as 1, while 14 is stored as it is.
TEST(AgentPlanStoragePlugin, LegacyRetentionIsImportedOnce) {
  std::mutex lock;
  std::vector<std::string> lines;
  auto sink = kivo::platform::log::addSink([&](const kivo::platform::log::Record& record) {
    std::lock_guard guard(lock);
    if (record.category == "plugin.agent-plan-storage.migration") lines.push_back(record.text);
  });
  struct Case {
    std::int64_t legacy;
    std::int64_t stored;
  };
  for (auto [legacy, stored] : {Case{14, 14}, Case{0, 1}}) {
    auto root = kivo::test::makeTempDirectory("plan-import");
    kivo::platform::defaults::UserDefaults defaults("com.vorlane.Kivo", root / "prefs.plist");
    defaults.set("AgentPlanStorage.retentionDays", legacy);
    AgentPlanStoragePlugin::importLegacyRetentionDays(root / "plugin", defaults);
    // A new store object reads the folder here and below, so the number comes from the settings
    // file and not from an object used earlier.
    EXPECT_EQ(AgentPlanStoragePluginLocalStore(root / "plugin").storedRetentionDays(), stored);
    AgentPlanStoragePluginLocalStore(root / "plugin").setRetentionDays(5);  // the user's own edit
    AgentPlanStoragePlugin::importLegacyRetentionDays(root / "plugin", defaults);
    EXPECT_EQ(AgentPlanStoragePluginLocalStore(root / "plugin").storedRetentionDays(), 5);
  }
  auto root = kivo::test::makeTempDirectory("plan-import");
  kivo::platform::defaults::UserDefaults absent("com.vorlane.Kivo", root / "missing.plist");
  AgentPlanStoragePlugin::importLegacyRetentionDays(root / "plugin", absent);
  EXPECT_FALSE(fs::exists(root / "plugin" / "settings.plist"));
  kivo::platform::defaults::UserDefaults text("com.vorlane.Kivo", root / "prefs.plist");
  // A number held as text is not imported: like the absent key above, it leaves no settings file
  // behind.
  text.set("AgentPlanStorage.retentionDays", std::string("10"));
  AgentPlanStoragePlugin::importLegacyRetentionDays(root / "plugin", text);
  EXPECT_FALSE(fs::exists(root / "plugin" / "settings.plist"));

  // Cancelled before the lines are compared, since the sink writes to locals of this test.
  sink.cancel();
  std::lock_guard guard(lock);
  // Exactly two lines: the repeated imports, the absent key and the text value log nothing. The
  // log shows the legacy value as found, so the second line says 0 although 1 was stored.
  EXPECT_EQ(lines, (std::vector<std::string>{"Imported legacy retentionDays from UserDefaults: 14",
                                             "Imported legacy retentionDays from UserDefaults: 0"}));
}

}  // namespace
