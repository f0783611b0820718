#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kivo::provider_storage {
class StorageProviding;
}

namespace kivo::plugin_conversation_manager {

// Where the conversation manager's plugin keeps its store, and where it looks for the previous
// version's conversations.
struct ConversationStoreLocation {
  std::filesystem::path directory;
  // The previous version's data root to import from; none when there is nothing to look at.
  std::optional<std::filesystem::path> legacyDataRoot;

  // With a storage service: its directory for the plugin, and "db_production_v4" beside its data
  // root when that exists. Without one: the store's default directory in the user's private
  // temporary directory, and no legacy lookup at all, so that nothing planted in a temporary
  // directory is ever imported into the user's history.
  static ConversationStoreLocation resolve(provider_storage::StorageProviding* storage, const std::string& pluginID);
};

}  // namespace kivo::plugin_conversation_manager
