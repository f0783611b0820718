/*
 * Exercises the plugin on real folders: first the move of older log files into its directory, then
 * whole cycles of boot, logging and shutdown against a storage provider rooted in a temporary
 * folder. The results are read back from disk, after the shutdown where log lines are concerned.
 * The coordinator's storage directory is shared by the whole process, so the boot test clears it
 * at its end.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "KernelCore/KernelCoreContainer.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Log/Logger.hpp"
#include "Platform/Notifications/NotificationCenter.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "PluginFileLog/FileLogCoordinator.hpp"
#include "PluginFileLog/FileLogPlugin.hpp"
#include "PluginFileLog/LogFileDirectory.hpp"
#include "ProviderDiagnostics/DiagnosticsProviding.hpp"
#include "ProviderStorage/DefaultStorageProvider.hpp"
#include "ProviderUninstall/UninstallNotification.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::plugin_file_log {
namespace {

namespace fs = std::filesystem;

// Hidden files are included, unlike in listLogFiles, and the set makes comparisons independent of
// the order in which the directory is read. The directory must exist, or the iterator throws.
std::set<std::string> namesIn(const fs::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.insert(entry.path().filename().string());
  return names;
}

TEST(FileLogPluginTests, LegacyLogFilesMoveInWithoutReplacingAny) {
  const fs::path root = test::makeTempDirectory("root");
  const fs::path legacy = root / "FileLog";
  const fs::path directory = root / FileLogPlugin::pluginID;
  fs::create_directories(legacy);
  fs::create_directories(directory);
  for (const char* name : {"a.LOG", "b.log", ".c.log", "notes.txt"}) std::ofstream(legacy / name) << "legacy " << name;
  // A file of the same name already waits in the target, so the legacy a.LOG has to give way.
  std::ofstream(directory / "a.LOG") << "current";

  FileLogPlugin::moveLegacyLogFiles(legacy, directory);
  EXPECT_EQ(namesIn(legacy), (std::set<std::string>{"notes.txt"}));
  const auto moved = namesIn(directory);
  // Four names: the untouched a.LOG, the renamed legacy copy of it, b.log and .c.log.
  EXPECT_EQ(moved.size(), 4u);
  EXPECT_TRUE(moved.contains("b.log"));
  EXPECT_TRUE(moved.contains(".c.log"));
  EXPECT_EQ(platform::paths::readFile(directory / "a.LOG"), "current");
  // The renamed file keeps its stem and the case of its extension; an uppercase UUID between them
  // keeps it from clashing with another file.
  const std::regex renamed("a-legacy-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.LOG");
  EXPECT_EQ(std::count_if(moved.begin(), moved.end(),
                          [&](const std::string& name) { return std::regex_match(name, renamed); }),
            1);

  // The first move left the folder standing because notes.txt was still in it. Once only log files
  // remain, the move empties the folder and removes it.
  fs::remove(legacy / "notes.txt");
  std::ofstream(legacy / "d.log") << "d";
  FileLogPlugin::moveLegacyLogFiles(legacy, directory);
  EXPECT_FALSE(fs::exists(legacy));

  fs::create_directories(legacy);
  std::ofstream(legacy / "e.log") << "e";
  // Source and target are the same folder spelled differently. Comparing the plain path texts
  // would miss that, and the file must stay where it is.
  FileLogPlugin::moveLegacyLogFiles(legacy, root / "." / "FileLog");
  EXPECT_TRUE(fs::exists(legacy / "e.log"));
}

// The plugin with the process-wide coordinator: what is logged reaches the plugin's directory; the
// will-uninstall notification stops the mirroring; a second boot registers the diagnostics again.
TEST(FileLogPluginTests, BootMirrorsTheLogUntilAnUninstallIsAnnounced) {
  platform::async::ScopedMainActor mainActor;
  const fs::path root = test::makeTempDirectory("data") / "db_production_v6";
  kernel_core::KernelCoreContainer kernel;
  // The plugin takes its directory from this provider's root, so the provider is registered before
  // onBoot.
  kernel.registerProvider<provider_storage::StorageProviding>(
      std::make_shared<provider_storage::DefaultStorageProvider>(root));
  fs::create_directories(root / "FileLog");
  std::ofstream(root / "FileLog" / "old.log") << "an old log\n";
  const platform::log::Logger logger("com.vorlane.kivo", "file-log-plugin-test", platform::log::Logger::Echo::none);

  FileLogPlugin plugin;
  plugin.onBoot(kernel);
  const fs::path directory = root / FileLogPlugin::pluginID;
  EXPECT_EQ(FileLogCoordinator::storageDirectory(), directory);
  EXPECT_EQ(kernel.resolveProvider<provider_diagnostics::DiagnosticsProviding>()->logDirectory(), directory);
  EXPECT_TRUE(fs::exists(directory / "old.log"));
  EXPECT_FALSE(fs::exists(root / "FileLog"));
  logger.info("mirrored line");
  plugin.onShutdown(kernel);

  const auto contentOf = [&] {
    std::string all;
    for (const auto& file : listLogFiles(directory)) all += platform::paths::readFile(file.path);
    return all;
  };
  EXPECT_NE(contentOf().find("[INFO] [file-log-plugin-test] mirrored line\n"), std::string::npos);

  // The kernel still holds the diagnostics provider from the first boot, and registering it again
  // must not throw.
  EXPECT_NO_THROW(plugin.onBoot(kernel));
  // Posted between boot and shutdown, while the plugin is running, so the missing line below is
  // due to the notification and not to the shutdown.
  platform::notifications::NotificationCenter::defaultCenter().post(
      std::string(provider_uninstall::willUninstallNotification()));
  logger.info("after the announcement");
  plugin.onShutdown(kernel);
  EXPECT_EQ(contentOf().find("after the announcement"), std::string::npos);
  FileLogCoordinator::setStorageDirectory(std::nullopt);
}

}  // namespace
}  // namespace kivo::plugin_file_log
