#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "KivoLoggingKit/SuperLog.hpp"
#include "Platform/Async/Task.hpp"
#include "Platform/Log/Logger.hpp"
#include "PluginMessageManager/MessageStore.hpp"
#include "PluginMessageManager/V4MessageReader.hpp"

namespace kivo::plugin_message_manager {

// "db_production_v4" beside the data root (in its parent directory) when something exists there.
std::optional<std::filesystem::path> legacyDataRootDirectory(const std::filesystem::path& dataRoot);

// Copies the previous version's messages into the message store once: conversation by conversation
// it inserts every message whose id the store does not hold, and when every conversation went in it
// records "migration_state.json" ({"completed": true, "importedCount": n, "completedAt": ISO 8601})
// in the given directory. A run with a failed conversation writes no marker, so the next start tries
// again and skips what arrived before by id. A run that cannot read the ids the store holds ends at
// once, without a marker.
class MessageLegacyMigration : public logging_kit::SuperLog<MessageLegacyMigration> {
 public:
  static std::string emoji() { return "💬"; }
  // Subsystem "com.vorlane.kivo", category "plugin.message-manager"; every line is an error line.
  static const platform::log::Logger& logger();

  enum class MigrationPolicy { once, always };
  // The process-wide policy, read on the main actor; `once`, and nothing in the system changes it.
  static MigrationPolicy policy;

  MessageLegacyMigration(std::shared_ptr<V4MessageReader> reader, std::shared_ptr<MessageStore> store,
                         const std::filesystem::path& directory);

  const std::filesystem::path& migrationMarkerURL() const noexcept { return migrationMarkerURL_; }

  // The migration. Start it on the main actor; the marker, the reader and the store are worked on
  // off it (store steps on the worker pool under the store's lock). Never throws.
  platform::async::Task<void> run() const;

  bool isMarkerCompleted() const;
  void writeMarker(std::int64_t importedCount) const;

 private:
  static platform::async::Task<void> runCopy(MessageLegacyMigration self);

  std::shared_ptr<V4MessageReader> reader_;
  std::shared_ptr<MessageStore> store_;
  std::filesystem::path migrationMarkerURL_;
};

}  // namespace kivo::plugin_message_manager
