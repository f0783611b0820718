#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "KivoLoggingKit/SuperLog.hpp"
#include "Platform/Async/Task.hpp"
#include "PluginConversationManager/ConversationMigrationProgressStore.hpp"
#include "PluginConversationManager/ConversationStore.hpp"
#include "PluginConversationManager/V4ConversationReader.hpp"

namespace kivo::plugin_conversation_manager {

// Takes the previous version's conversations into the conversation store once: reads them with the
// reader, imports those the store does not hold, and records success in "migration_state.json"
// ({"completed": true, "importedCount": n, "completedAt": ISO 8601}) in the store's directory. A run
// that failed, or that could not read every legacy row, writes no marker, so the next start tries
// again (the store skips what it already holds).
//
// Other descriptions call `run` `runIfNeeded` and build the value from the marker URL itself.
class ConversationLegacyMigration : public logging_kit::SuperLog<ConversationLegacyMigration> {
 public:
  static std::string emoji() { return "💬"; }

  enum class MigrationPolicy { once, always };
  // The process-wide policy; `once`, and nothing changes it.
  static MigrationPolicy policy;

  ConversationLegacyMigration(std::shared_ptr<V4ConversationReader> reader, std::shared_ptr<ConversationStore> store,
                              std::shared_ptr<ConversationMigrationProgressStore> progress,
                              const std::filesystem::path& directory);

  const std::filesystem::path& migrationMarkerURL() const noexcept { return migrationMarkerURL_; }

  // The import. Start it on the main actor (the progress store is changed there); the marker, the
  // reader and the store are worked on elsewhere. Never throws.
  platform::async::Task<void> run() const;

 private:
  static platform::async::Task<void> runCopy(ConversationLegacyMigration self);
  bool hasCompletedMigration() const;
  void writeMarker(std::int64_t importedCount) const;

  std::shared_ptr<V4ConversationReader> reader_;
  std::shared_ptr<ConversationStore> store_;
  std::shared_ptr<ConversationMigrationProgressStore> progress_;
  std::filesystem::path migrationMarkerURL_;
};

}  // namespace kivo::plugin_conversation_manager
