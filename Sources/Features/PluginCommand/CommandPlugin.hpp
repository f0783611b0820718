#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "KernelCore/SuperPlugin.hpp"
#include "KivoLoggingKit/SuperLog.hpp"
#include "PluginCommand/CommandManager.hpp"
#include "ProviderCommand/CommandMenuGroup.hpp"

namespace kivo::plugin_command {

// Puts the command registry into the kernel: at boot its own CommandManager replaces whatever is
// registered under CommandProviding, and it contributes the top-level "Debug" menu, whose four
// commands reveal the application's directories in the file manager (or tell in an alert that a
// directory cannot be determined). The plugin writes no log lines.
//
// Its about page joins the documentation registry once that registry and the page exist; until
// then the register and unregister callbacks have nothing to do.
class CommandPlugin final : public kernel_core::SuperPlugin, public logging_kit::SuperLog<CommandPlugin> {
 public:
  static constexpr const char* pluginID = "com.vorlane.kivo.plugin.command";
  // The module's resource folder; its "Localizable" table holds the translations (none ship, so
  // the English keys are the texts).
  static constexpr std::string_view bundleName = "PluginCommand_PluginCommand.bundle";

  explicit CommandPlugin(std::string id);

  std::string id() const override { return id_; }
  int order() const override { return 0; }
  kernel_core::PluginMetadata metadata() const override;

  // Adds the command palette's about page ("Command Super", under the plugin id) to the docs
  // registry, when there is one; onUnregister removes it.
  void onRegister(kernel_core::KernelCoreContainer& kernel) override;
  void onUnregister(kernel_core::KernelCoreContainer& kernel) override;
  // Unregisters CommandProviding, registers the own manager (owned by this plugin) and only then
  // registers the debug group with it. A failed registration propagates and registers no group.
  void onBoot(kernel_core::KernelCoreContainer& kernel) override;
  // Registers the debug group again with the service resolved under CommandProviding, if any.
  void onReady(kernel_core::KernelCoreContainer& kernel) override;
  // Removes the debug group from the own manager; the registration under CommandProviding stays.
  void onShutdown(kernel_core::KernelCoreContainer& kernel) override;

  const std::shared_ptr<CommandManager>& commandService() const noexcept { return commandService_; }

  // The plugin id followed by ".debug".
  std::string debugGroupID() const { return id_ + ".debug"; }
  // The "Debug" group, its texts looked up now. The items' actions use the kernel when they run
  // (the database directory is the data root of the storage service resolved then), so they are
  // only to be run while the kernel lives.
  provider_command::CommandMenuGroup makeDebugGroup(kernel_core::KernelCoreContainer& kernel) const;

  // The text of the key in the plugin's table "Localizable" for the current locale.
  static std::string localizedString(std::string_view key);
  // `bundleName` beside the running executable, located once per process (it may not exist).
  static const std::filesystem::path& resourceBundle();

 private:
  std::string id_;
  std::shared_ptr<CommandManager> commandService_;
};

}  // namespace kivo::plugin_command
