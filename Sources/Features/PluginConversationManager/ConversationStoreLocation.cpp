/*
 * Picks the store's directory and the optional import root from one question: whether a storage
 * service was given.
 */
#include "PluginConversationManager/ConversationStoreLocation.hpp"

#include "PluginConversationManager/ConversationStore.hpp"
#include "PluginConversationManager/V4ConversationReader.hpp"
#include "ProviderStorage/StorageProviding.hpp"

namespace kivo::plugin_conversation_manager {

ConversationStoreLocation ConversationStoreLocation::resolve(provider_storage::StorageProviding* storage,
                                                             const std::string& pluginID) {
  if (!storage) return {ConversationStore::defaultDirectory(), std::nullopt};
  // The import root depends on the service's data root alone; the plugin id selects just the
  // store's directory.
  return {storage->directory(pluginID), V4ConversationReader::legacyRootDirectory(storage->dataRootDirectory())};
}

}  // namespace kivo::plugin_conversation_manager
