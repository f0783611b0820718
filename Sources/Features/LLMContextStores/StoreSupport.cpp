/*
 * Holds what the two conversation stores share: opening their file with a unique index, selecting
 * a conversation's rows and deleting them.
 */
#include "LLMContextStores/StoreSupport.hpp"

#include <string>

#include "Platform/Paths/FileOperations.hpp"
#include "Platform/Persistence/Connection.hpp"
#include "Platform/Persistence/ModelContext.hpp"

namespace kivo::llm_context_stores {

namespace fs = std::filesystem;
using namespace platform::persistence;

std::shared_ptr<ModelContainer> openPrivateStore(const fs::path& directory, std::string_view fileName, Schema schema,
                                                 std::string_view uniqueIndexName, std::string_view uniqueAttribute) {
  // Has to come first, as the database file can only be created in a directory that exists.
  platform::paths::createDirectories(directory);
  // Made with the tables, in their transaction (the opening makes the file private); the names are
  // program text, and the entity checks the attribute against its list.
  schema.indexes.push_back(IndexSchema{.name = std::string(uniqueIndexName),
                                       .entity = schema.entities.front().name(),
                                       .attributes = {std::string(uniqueAttribute)},
                                       .unique = true});
  return ModelContainer::open(directory / fileName, std::move(schema), ContainerOptions{.secureDelete = true});
}

Predicate ofConversation(const platform::foundation::UUID& conversationID) {
  // Matches text exactly, so rows are found only if their id was written in the same uuidString
  // form, as the block store does.
  return Predicate::equal("conversationID", conversationID.uuidString());
}

void deleteConversationRows(const std::shared_ptr<ModelContainer>& container, const EntitySchema& entity,
                            const platform::foundation::UUID& conversationID) {
  ModelContext context(container);
  context.removeAll(entity, ofConversation(conversationID));
  // Without the save the context would be dropped and the removal with it.
  context.save();
}

}  // namespace kivo::llm_context_stores
