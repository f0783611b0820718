/*
 * Provides the command registry and fills it with a debug menu built from one static table. Each
 * table row pairs its texts with a function that finds a directory; makeDebugGroup turns the rows
 * into menu items, and run carries out the chosen one. Boot installs the manager and its group,
 * and ready registers the group again through the kernel. Titles are looked up when the group is
 * made, directories only when an item runs.
 */
#include "PluginCommand/CommandPlugin.hpp"

#include <functional>
#include <optional>

#include "KernelCore/KernelCoreContainer.hpp"
#include "KivoLocalizationKit/KivoLocalization.hpp"
#include "Platform/Workspace/Workspace.hpp"
#include "PluginCommand/CommandAboutView.hpp"
#include "PluginCommand/DebugDirectories.hpp"
#include "ProviderDocsView/DocsViewProviding.hpp"
#include "ProviderStorage/MainBundle.hpp"
#include "ProviderStorage/StorageProviding.hpp"

namespace kivo::plugin_command {

using kernel_core::KernelCoreContainer;
using provider_command::CommandItem;
using provider_command::CommandMenuGroup;
using provider_command::CommandMenuPlacement;
using provider_command::CommandModifiers;
using provider_command::CommandProviding;
using provider_command::CommandState;
namespace fs = std::filesystem;

namespace {

struct DebugCommand {
  const char* id;
  const char* title;
  const char* missingDirectoryMessage;
  // An empty result means the directory cannot be determined, and run then shows
  // missingDirectoryMessage instead of opening anything.
  std::function<std::optional<fs::path>(KernelCoreContainer&)> directory;
};

// Built once and kept for the life of the process. The menu actions hold references to its
// elements, so it must not become a local or be changed after the first call.
const std::vector<DebugCommand>& debugCommands() {
  static const std::vector<DebugCommand> commands{
      {"debug.openAppSupport", "Open Data Home Directory", "Data home directory does not exist",
       [](KernelCoreContainer&) { return debug_directories::applicationSupport(); }},
      {"debug.openContainer", "Open Group Data Directory", "Group data directory does not exist",
       [](KernelCoreContainer&) {
         return debug_directories::applicationGroupContainer(provider_storage::mainBundle().identifier.value_or(""));
       }},
      {"debug.openDocuments", "Open Documents Directory", "Documents directory does not exist",
       [](KernelCoreContainer&) { return debug_directories::documents(); }},
      {"debug.openDatabase", "Open Database Directory", "Storage service not available",
       [](KernelCoreContainer& kernel) -> std::optional<fs::path> {
         // The storage service is resolved at the time of the click, so one registered after the
         // menu was built is found as well, and its absence leads to the alert.
         auto storage = kernel.resolveProvider<provider_storage::StorageProviding>();
         if (!storage) return std::nullopt;
         return storage->dataRootDirectory();
       }},
  };
  return commands;
}

// Title and message are translated here, at the time of the failure, so the alert follows the
// current locale even if the menu was built under another.
void run(const DebugCommand& command, KernelCoreContainer& kernel) {
  if (auto directory = command.directory(kernel)) {
    platform::workspace::revealInFileManager(*directory);
  } else {
    platform::workspace::presentAlert(CommandPlugin::localizedString("Error Opening Directory"),
                                      CommandPlugin::localizedString(command.missingDirectoryMessage));
  }
}

}  // namespace

// The manager is made here and not at boot, so commandService() has an object to return before the
// kernel has started the plugin.
CommandPlugin::CommandPlugin(std::string id)
    : id_(std::move(id)), commandService_(std::make_shared<CommandManager>()) {}

kernel_core::PluginMetadata CommandPlugin::metadata() const {
  return kernel_core::PluginMetadata(id_, "Command Super", "", "1.0.0", kernel_core::PluginCategory::core,
                                     kernel_core::PluginStage::stable, kernel_core::PluginEnablePolicy::alwaysOn, {});
}

void CommandPlugin::onRegister(KernelCoreContainer& kernel) {
  if (const auto docs = kernel.resolveProvider<provider_docs_view::DocsViewProviding>())
    docs->registerAboutEntry({id_, metadata().name, [] { return ui_core::AnyView(CommandAboutView{}); }});
}

void CommandPlugin::onUnregister(KernelCoreContainer& kernel) {
  if (const auto docs = kernel.resolveProvider<provider_docs_view::DocsViewProviding>()) docs->removeEntry(id_);
}

void CommandPlugin::onBoot(KernelCoreContainer& kernel) {
  kernel.unregisterProvider<CommandProviding>();
  kernel.registerProvider<CommandProviding>(commandService_);
  commandService_->registerGroup(makeDebugGroup(kernel));
}

void CommandPlugin::onReady(KernelCoreContainer& kernel) {
  // Goes through the kernel and not through commandService_, so if another service has taken over
  // CommandProviding since boot, that one gets the debug group too. The group is built afresh,
  // with its texts looked up again.
  if (auto service = kernel.resolveProvider<CommandProviding>()) service->registerGroup(makeDebugGroup(kernel));
}

void CommandPlugin::onShutdown(KernelCoreContainer&) { commandService_->unregisterGroup(debugGroupID()); }

CommandMenuGroup CommandPlugin::makeDebugGroup(KernelCoreContainer& kernel) const {
  std::vector<CommandItem> items;
  for (const auto& command : debugCommands()) {
    // The action holds a reference to the static table row and a pointer to the kernel, and it
    // owns neither. The row lasts as long as the process, which leaves the kernel's lifetime as
    // the limit for running it.
    items.emplace_back(command.id, localizedString(command.title), std::nullopt, CommandModifiers(), CommandState::off,
                       [&command, kernel = &kernel] { run(command, *kernel); });
  }
  return CommandMenuGroup{debugGroupID(), localizedString("Debug"), std::move(items),
                          CommandMenuPlacement::topLevelMenu};
}

// The locale is read at each call, but a text already placed in a menu group stays as it was until
// the group is made again.
std::string CommandPlugin::localizedString(std::string_view key) {
  return localization_kit::KivoLocalization::localizedString(key, localization_kit::Locale::current(), resourceBundle(),
                                                             "Localizable");
}

const fs::path& CommandPlugin::resourceBundle() {
  // The first call fixes the path for the whole process, so a resource folder that is moved later
  // is not searched for again.
  static const fs::path located = localization_kit::KivoLocalization::bundleBesideExecutable(bundleName);
  return located;
}

}  // namespace kivo::plugin_command
