#pragma once
// Puts the plan storage into the kernel: at boot it creates the storage service over
// <plugin data directory>/plans/, registers the four plan tools with the tool manager (when there is
// one) and starts a loop that removes expired plans at once and then every six hours; at shutdown
// it undoes that. Its data migration copies the folders of earlier data roots and imports the
// retention of the previous version's user defaults once.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KernelCore/PluginDataMigrating.hpp"
#include "KernelCore/SuperPlugin.hpp"
#include "KitAgentTool/SuperAgentTool.hpp"
#include "Platform/Async/Spawn.hpp"

namespace kivo::platform::defaults {
class UserDefaults;
}

namespace kivo::plugin_agent_plan_storage {

class PlanFileStorageService;

class AgentPlanStoragePlugin final : public kernel_core::SuperPlugin, public kernel_core::PluginDataMigrating {
 public:
  static constexpr const char* pluginID = "com.vorlane.kivo.plugin.agent-plan-storage";
  static constexpr std::chrono::seconds cleanupInterval{21600};
  static const std::vector<std::string>& toolNames();
  static std::vector<kit_agent_tool::SuperAgentToolPtr> makeTools(
      const std::shared_ptr<PlanFileStorageService>& service);

  std::string id() const override { return pluginID; }
  int order() const override { return 81; }
  std::vector<std::string> dependencies() const override;
  kernel_core::PluginMetadata metadata() const override;
  std::vector<std::string> legacyDataDirectoryNames() const override { return {"AgentPlanStorage"}; }

  void onBoot(kernel_core::KernelCoreContainer& kernel) override;
  void onShutdown(kernel_core::KernelCoreContainer& kernel) override;
  void migrateData(const kernel_core::PluginDataMigrationContext& context) override;

  // Writes "AgentPlanStorage.retentionDays" of `defaults` (raised to 1) into settings.plist of
  // `directory` when the domain's file exists, the entry is an integer and there is no
  // settings.plist yet. Every problem ends the import silently.
  static void importLegacyRetentionDays(const std::filesystem::path& directory,
                                        const platform::defaults::UserDefaults& defaults);

  const std::shared_ptr<PlanFileStorageService>& service() const noexcept { return service_; }

 private:
  std::shared_ptr<PlanFileStorageService> service_;
  std::optional<platform::async::TaskHandle<void>> cleanupTask_;
};

}  // namespace kivo::plugin_agent_plan_storage
