/*
 * Ties the temp storage to the kernel's life cycle. migrateData() fills the plugin directory from
 * older locations and then imports the old retention setting. onBoot() hands that directory to the
 * runtime bridge, registers the tools and starts a purge loop that works on the shared
 * TempFileStorageService. onShutdown() undoes the last two steps. The directory has to be set
 * before anything touches the shared service, because that service takes its path once, when it is
 * first built.
 */
#include "PluginAgentTempStorage/AgentTempStoragePlugin.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <system_error>

#include "KernelCore/KernelCoreContainer.hpp"
#include "KernelCore/PluginDataMigrationFileManager.hpp"
#include "KernelCore/PluginDataMigrationUtility.hpp"
#include "KivoLocalizationKit/KivoLocalization.hpp"
#include "Platform/Async/WorkerPool.hpp"
#include "Platform/Defaults/UserDefaults.hpp"
#include "Platform/Log/Logger.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "PluginAgentTempStorage/ExpiredTempFilePurgeScheduler.hpp"
#include "PluginAgentTempStorage/TempFileStorageService.hpp"
#include "PluginAgentTempStorage/TempFileTools.hpp"
#include "PluginAgentTempStorage/TempStorageSettings.hpp"
#include "ProviderStorage/StorageProviding.hpp"
#include "ProviderToolManager/ToolManagerProviding.hpp"

namespace kivo::plugin_agent_temp_storage {

namespace fs = std::filesystem;
namespace defaults = platform::defaults;

namespace {

// Copies like the default manager and then gives each copied file its source's modification
// time, so that copied temp files expire when the originals would have.
class TimeKeepingFileManager final : public kernel_core::PluginDataMigrationFileManager {
 public:
  // The base class makes the copy, then the times are stamped on it. A source that cannot be
  // examined leaves the copy with the time it got, while a failure to set the times throws.
  void copyFile(const fs::path& from, const fs::path& to) const override {
    PluginDataMigrationFileManager::copyFile(from, to);
    struct stat source {};
    if (::lstat(from.c_str(), &source) != 0) return;
    const struct timespec times[2] = {source.st_atim, source.st_mtim};
    // AT_SYMLINK_NOFOLLOW matches the lstat above: for a link, the link's own times are read and
    // set, not those of its target.
    if (::utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
      throw fs::filesystem_error("cannot keep the modification time of", from, to,
                                 std::error_code(errno, std::generic_category()));
  }
};

}  // namespace

// Constructor and destructor are defined here because the header only forward-declares
// ExpiredTempFilePurgeScheduler, and unique_ptr needs the complete type to delete it.
AgentTempStoragePlugin::AgentTempStoragePlugin() = default;
AgentTempStoragePlugin::~AgentTempStoragePlugin() {
  if (purgeScheduler_) purgeScheduler_->stop();
}

const std::vector<kit_agent_tool::SuperAgentToolPtr>& AgentTempStoragePlugin::tools() {
  // Built on the first call and kept, so onBoot() and onShutdown() work on the same tool objects.
  // Tool descriptions are localized at that moment and do not follow a later change of language.
  static const std::vector<kit_agent_tool::SuperAgentToolPtr> list{std::make_shared<ListTempFilesTool>(),
                                                                   std::make_shared<ReadTempFileTool>(),
                                                                   std::make_shared<WriteTempFileTool>()};
  return list;
}

std::string AgentTempStoragePlugin::displayName() {
  // The bundle is located once, but the string is looked up on each call, so the name follows the
  // current locale.
  static const fs::path bundle = localization_kit::KivoLocalization::bundleBesideExecutable(
      "PluginAgentTempStorage_PluginAgentTempStorage.bundle");
  return localization_kit::KivoLocalization::localizedString("Agent Temp Storage", localization_kit::Locale::current(),
                                                             bundle, "Localizable");
}

const platform::log::Logger& AgentTempStoragePlugin::logger() {
  static const platform::log::Logger instance("com.vorlane.kivo", "plugin.agent-temp-storage");
  return instance;
}

kernel_core::PluginMetadata AgentTempStoragePlugin::metadata() const {
  return kernel_core::PluginMetadata(pluginID, "Agent Temp Storage", "", "1.0.0", kernel_core::PluginCategory::system,
                                     kernel_core::PluginStage::stable, kernel_core::PluginEnablePolicy::alwaysOn, {});
}

void AgentTempStoragePlugin::migrateData(const kernel_core::PluginDataMigrationContext& context) {
  migrateData(context, AgentTempStoragePluginRuntimeBridge::applicationSupportFolder() / legacyDirectoryName,
              defaults::UserDefaults(defaults::UserDefaults::standardDomain).fileURL());
}

// Three steps in order: directories known to the migration utility, then the one-time merge of the
// legacy folder, then the retention setting. The file manager goes to both copying steps, so
// expiry dates survive either way.
void AgentTempStoragePlugin::migrateData(const kernel_core::PluginDataMigrationContext& context,
                                         const fs::path& legacyFolder, const fs::path& userDefaultsFile) {
  const TimeKeepingFileManager fileManager;
  kernel_core::PluginDataMigrationUtility::migrateLegacyDirectories({legacyDirectoryName}, context, fileManager);
  const fs::path pluginDirectory = context.currentPluginDirectory();
  const fs::path marker = pluginDirectory / legacyMergeMarkerName;
  std::error_code error;
  // symlink_status looks at the entry itself, so even a dangling link counts as existing, both for
  // the folder and for the marker.
  if (fs::exists(fs::symlink_status(legacyFolder, error)) && !fs::exists(fs::symlink_status(marker, error))) {
    platform::paths::createDirectories(pluginDirectory);
    kernel_core::PluginDataMigrationUtility::mergeDirectory(legacyFolder, pluginDirectory, fileManager);
    // Must stay after the merge: if the merge throws, no marker is left and the next start tries
    // again. Only the marker's existence counts, so its content is empty.
    platform::paths::writeFileAtomically(marker, "");
  }
  // Runs at every start, outside the marker check; an existing settings file is what stops a
  // second import.
  importLegacyRetentionDays(pluginDirectory, userDefaultsFile);
}

void AgentTempStoragePlugin::importLegacyRetentionDays(const fs::path& pluginDirectory) {
  importLegacyRetentionDays(pluginDirectory, defaults::UserDefaults(defaults::UserDefaults::standardDomain).fileURL());
}

void AgentTempStoragePlugin::importLegacyRetentionDays(const fs::path& pluginDirectory,
                                                       const fs::path& userDefaultsFile) {
  // The import is optional, so an unreadable defaults file or a failed save is swallowed here and
  // does not stop the migration.
  try {
    std::error_code error;
    if (userDefaultsFile.empty() || !fs::is_regular_file(userDefaultsFile, error)) return;
    defaults::UserDefaults domain(defaults::UserDefaults::standardDomain, userDefaultsFile);
    const auto value = domain.objectForKey(retentionDaysKey);
    // A value of another type, such as the text "7", is ignored and not converted.
    if (!value || !value->is<std::int64_t>()) return;
    const std::int64_t days = *value->as<std::int64_t>();
    AgentTempStoragePluginLocalStore store(pluginDirectory);
    // A settings file that already exists wins over the old value, whatever it contains.
    if (fs::exists(fs::symlink_status(store.fileURL(), error))) return;
    // Raises zero and negative values to 1: an old value of -5 is stored as 1, while 30 stays 30.
    // The log line below shows the value as it was read.
    store.storeRetentionDays(std::max<std::int64_t>(1, days));
    logger().info(platform::log::pub(t()),
                  "Imported legacy retentionDays from UserDefaults: ", platform::log::pub(days));
  } catch (const std::exception&) {
  }
}

void AgentTempStoragePlugin::onBoot(kernel_core::KernelCoreContainer& kernel) {
  if (auto storage = kernel.resolveProvider<provider_storage::StorageProviding>())
    AgentTempStoragePluginRuntimeBridge::setResolvedPluginDirectory(storage->directory(pluginID));
  // Without a tool manager the tools are not registered, but the purge loop below still starts.
  if (auto manager = kernel.resolveProvider<provider_tool_manager::ToolManagerProviding>()) {
    for (const auto& tool : tools()) manager->registerTool(tool, pluginID);
  }
  auto purge = []() -> platform::async::Task<void> {
    // The file work runs through runBlocking, so the scheduler's loop does not block while files
    // are deleted.
    auto work = [] {
      try {
        TempFileStorageService::shared().purgeExpiredFiles(std::chrono::system_clock::now());
      } catch (const TempFileStorageError& error) {
        // This handler has to precede the one for std::exception, a base of TempFileStorageError.
        // The description may hold file names, so it is logged with priv.
        logger().error(platform::log::pub(t()),
                       "Scheduled temp file purge failed: ", platform::log::priv(error.debugDescription()));
      } catch (const std::exception& error) {
        logger().error(platform::log::pub(t()),
                       "Scheduled temp file purge failed: ", platform::log::priv(std::string(error.what())));
      }
    };
    co_await platform::async::runBlocking(std::move(work));
  };
  purgeScheduler_ = std::make_unique<ExpiredTempFilePurgeScheduler>(std::chrono::seconds(3600), std::move(purge));
  purgeScheduler_->start();
}

void AgentTempStoragePlugin::onShutdown(kernel_core::KernelCoreContainer& kernel) {
  // Stops the loop before the tools go. The reset also makes isPurging() false and leaves the
  // destructor nothing to stop.
  if (purgeScheduler_) {
    purgeScheduler_->stop();
    purgeScheduler_.reset();
  }
  if (auto manager = kernel.resolveProvider<provider_tool_manager::ToolManagerProviding>()) {
    for (const auto& tool : tools()) manager->unregisterTool(tool->name());
  }
}

// True while the loop is active, including the hour it sleeps between two purges.
bool AgentTempStoragePlugin::isPurging() const { return purgeScheduler_ && purgeScheduler_->isRunning(); }

}  // namespace kivo::plugin_agent_temp_storage
