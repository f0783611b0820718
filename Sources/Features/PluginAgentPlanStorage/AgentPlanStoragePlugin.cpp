/*
 * Ties the plan files, the plan tools and the retention cleanup to the life of the plugin. One
 * storage service, created at boot, is shared by the tools and the cleanup loop, each holding its
 * own reference. Storage is a hard requirement that makes boot throw, whereas a missing tool
 * manager only leaves the tools unregistered. Migration works on directories and user defaults
 * alone and needs none of the objects that boot creates.
 */
#include "PluginAgentPlanStorage/AgentPlanStoragePlugin.hpp"

#include <system_error>

#include "KernelCore/KernelCoreContainer.hpp"
#include "KernelCore/KernelCoreError.hpp"
#include "KernelCore/PluginDataMigrationUtility.hpp"
#include "Platform/Async/Sleep.hpp"
#include "Platform/Async/WorkerPool.hpp"
#include "Platform/Defaults/UserDefaults.hpp"
#include "Platform/Foundation/Date.hpp"
#include "Platform/Log/Logger.hpp"
#include "PluginAgentPlanStorage/AgentPlanStorageSettings.hpp"
#include "PluginAgentPlanStorage/PlanFileStorageService.hpp"
#include "PluginAgentPlanStorage/PlanTools.hpp"
#include "ProviderStorage/StorageProviding.hpp"
#include "ProviderToolManager/ToolManagerProviding.hpp"

namespace kivo::plugin_agent_plan_storage {

namespace async = platform::async;
using platform::foundation::Date;

namespace {

// One cleanup, off the main actor (the walk touches the disk).
async::Task<void> cleanUp(std::shared_ptr<PlanFileStorageService> service) {
  // The lambda holds its own reference, so the service outlives a shutdown that happens while the
  // worker is still busy. The current time is read when the work runs, not when it is queued.
  auto work = [service] { service->removeExpiredPlans(Date::now()); };
  co_await async::runBlocking(std::move(work));
}

}  // namespace

const std::vector<std::string>& AgentPlanStoragePlugin::toolNames() {
  // Shutdown unregisters by these names, so a tool added to makeTools needs its name here too or
  // it would stay registered.
  static const std::vector<std::string> names{"write_plan", "read_plan", "list_plans", "delete_plan"};
  return names;
}

std::vector<kit_agent_tool::SuperAgentToolPtr> AgentPlanStoragePlugin::makeTools(
    const std::shared_ptr<PlanFileStorageService>& service) {
  return {std::make_shared<WritePlanTool>(service), std::make_shared<ReadPlanTool>(service),
          std::make_shared<ListPlansTool>(service), std::make_shared<DeletePlanTool>(service)};
}

std::vector<std::string> AgentPlanStoragePlugin::dependencies() const {
  return {"com.vorlane.kivo.plugin.storage", "com.vorlane.kivo.plugin.tool-manager"};
}

kernel_core::PluginMetadata AgentPlanStoragePlugin::metadata() const {
  return kernel_core::PluginMetadata(pluginID, "Agent Plan Storage",
                                     "Persistent plan files and automatic retention cleanup for the Agent.", "1.0.0",
                                     kernel_core::PluginCategory::system, kernel_core::PluginStage::stable,
                                     kernel_core::PluginEnablePolicy::required, {});
}

void AgentPlanStoragePlugin::onBoot(kernel_core::KernelCoreContainer& kernel) {
  auto storage = kernel.resolveProvider<provider_storage::StorageProviding>();
  if (!storage) {
    throw kernel_core::KernelCoreError::providerNotRegistered(
        kernel_core::ServiceType::of<provider_storage::StorageProviding>().name);
  }
  // Settings use the plugin directory itself, while the plan files get a subfolder of it, which
  // keeps the two apart.
  AgentPlanStorageRuntime::setPluginDirectory(storage->directory(pluginID));
  auto service = std::make_shared<PlanFileStorageService>(storage->directory(pluginID) / "plans");
  service_ = service;
  if (auto manager = kernel.resolveProvider<provider_tool_manager::ToolManagerProviding>()) {
    for (auto& tool : makeTools(service)) manager->registerTool(std::move(tool), pluginID);
  }
  // Expired plans go now and then after every interval, until the shutdown cancels the loop.
  cleanupTask_ =
      async::spawn(async::repeatEvery(cleanupInterval, [service = std::move(service)] { return cleanUp(service); }));
}

void AgentPlanStoragePlugin::onShutdown(kernel_core::KernelCoreContainer& kernel) {
  // The loop ends first, so no new cleanup round starts while the tools and the service are being
  // withdrawn.
  if (cleanupTask_) {
    cleanupTask_->cancel();
    cleanupTask_.reset();
  }
  if (auto manager = kernel.resolveProvider<provider_tool_manager::ToolManagerProviding>()) {
    for (const auto& name : toolNames()) manager->unregisterTool(name);
  }
  // Drops only the plugin's reference; the service is destroyed once the last tool or running
  // cleanup lets go of it.
  service_.reset();
}

void AgentPlanStoragePlugin::migrateData(const kernel_core::PluginDataMigrationContext& context) {
  // Folders are migrated first, so a settings.plist that arrives with them is found by the import
  // below and wins over the old user defaults.
  kernel_core::PluginDataMigrationUtility::migrateLegacyDirectories(legacyDataDirectoryNames(), context);
  importLegacyRetentionDays(context.currentDataRootDirectory() / context.pluginID(),
                            *platform::defaults::UserDefaults::standard());
}

void AgentPlanStoragePlugin::importLegacyRetentionDays(const std::filesystem::path& directory,
                                                       const platform::defaults::UserDefaults& defaults) {
  std::error_code error;
  // The overload with an error code does not throw; a path that cannot be checked yields false and
  // ends the import like a missing file.
  if (defaults.fileURL().empty() || !std::filesystem::exists(defaults.fileURL(), error)) return;
  auto value = defaults.objectForKey(AgentPlanStoragePluginLocalStore::retentionDaysKey);
  // A missing entry and one of another type both give a null pointer here, so they leave by the
  // same return.
  const auto* days = value ? value->as<std::int64_t>() : nullptr;
  if (!days) return;
  // A failed check also returns false, so the error is tested separately; otherwise an existing
  // file that could not be examined might be overwritten.
  if (std::filesystem::exists(directory / "settings.plist", error) || error) return;
  AgentPlanStoragePluginLocalStore store(directory);
  // Zero and negative values become 1, so 0 or -5 is stored as 1 while 30 stays 30.
  store.setRetentionDays(std::max<std::int64_t>(1, *days));
  static const platform::log::Logger logger("com.vorlane.kivo", "plugin.agent-plan-storage.migration");
  logger.info("Imported legacy retentionDays from UserDefaults: ", platform::log::pub(*days));
}

}  // namespace kivo::plugin_agent_plan_storage
