#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "KernelCore/PluginDataMigrating.hpp"
#include "KernelCore/SuperPlugin.hpp"
#include "KivoLoggingKit/SuperLog.hpp"

namespace kivo::plugin_conversation_manager {

class ConversationManager;
class ConversationMigrationProgressStore;
class ConversationStore;
class ConversationStoreCapabilityAdapter;
class ConversationStoreObserver;
class ConversationStoreSettingsViewModel;

// Puts the persistent conversation manager in service. Its boot opens the conversation store in the
// plugin's data directory (the storage service's folder for the plugin id; without a storage
// service "Kivo/ConversationStore" in the user's private temporary directory), builds the manager,
// replaces the in-memory default under ConversationManaging (unregistering it first) and has the
// default hand its live observers over. It then starts, without waiting, the one-time import of the
// previous version's conversations, after which the manager loads its list for the first time.
//
// The services the manager needs later (message store, agent loop, tool manager, LLM manager) are
// looked up in the kernel at each use, falling back to what was registered at boot: most of them
// are replaced by plugins that boot after this one.
//
// It also builds the conversations settings page's objects: the capability adapter over the
// manager, the settings model over it and the observer that feeds the model, and, when the kernel
// has a settings registry, contributes the page "<plugin id>.settings" ("Conversations", order 7),
// which it removes at shutdown.
//
// When the store cannot be opened, one error line is logged and the in-memory default stays.
class ConversationManagerPlugin final : public kernel_core::SuperPlugin,
                                        public kernel_core::PluginDataMigrating,
                                        public logging_kit::SuperLog<ConversationManagerPlugin> {
 public:
  static constexpr const char* pluginID = "com.vorlane.kivo.plugin.conversation-store";
  static constexpr int pluginOrder = 7;
  static std::vector<std::string> pluginLegacyDataDirectoryNames() { return {"ConversationStore"}; }
  static kernel_core::PluginMetadata pluginMetadata();
  static std::string emoji() { return "💬"; }
  // The manager's saves of "state.json" within this time of each other make one write.
  static constexpr std::chrono::milliseconds stateWriteCoalescing{250};

  ConversationManagerPlugin();
  ~ConversationManagerPlugin() override;

  std::string id() const override { return pluginID; }
  int order() const override { return pluginOrder; }
  kernel_core::PluginMetadata metadata() const override { return pluginMetadata(); }
  std::vector<std::string> legacyDataDirectoryNames() const override { return pluginLegacyDataDirectoryNames(); }

  void onBoot(kernel_core::KernelCoreContainer& kernel) override;
  // Writes the manager's state file if a save of it still waits, waits until the store has carried
  // out every write queued so far and folds the count ledger's journal into its file, stops the
  // observer and lets go of the settings objects and the progress store; the manager stays
  // registered and the import is not cancelled.
  void onShutdown(kernel_core::KernelCoreContainer& kernel) override;

  // Set by a successful boot, cleared by the shutdown.
  const std::shared_ptr<ConversationStoreCapabilityAdapter>& capability() const noexcept { return capability_; }
  const std::shared_ptr<ConversationStoreSettingsViewModel>& viewModel() const noexcept { return viewModel_; }
  const std::shared_ptr<ConversationStoreObserver>& observer() const noexcept { return observer_; }
  const std::shared_ptr<ConversationMigrationProgressStore>& migrationProgress() const noexcept {
    return migrationProgress_;
  }

 private:
  std::shared_ptr<ConversationStore> store_;
  std::weak_ptr<ConversationManager> manager_;
  std::shared_ptr<ConversationMigrationProgressStore> migrationProgress_;
  std::shared_ptr<ConversationStoreCapabilityAdapter> capability_;
  std::shared_ptr<ConversationStoreSettingsViewModel> viewModel_;
  std::shared_ptr<ConversationStoreObserver> observer_;
};

}  // namespace kivo::plugin_conversation_manager
