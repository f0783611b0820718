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
  platform::paths::createDirectories(directory);
  const fs::path file = directory / fileName;
  makeStoreFilePrivate(file);
  const ContainerOptions options{.secureDelete = true};
  auto container = ModelContainer::open(file, std::move(schema), options);
  // The names are program text; the entity checks the attribute against its list.
  const auto& entity = container->schema().entities.front();
  auto connection = container->openConnection(OpenMode::readWrite);
  connection.execute("CREATE UNIQUE INDEX IF NOT EXISTS " + quoteIdentifier(uniqueIndexName) + " ON " +
                     quoteIdentifier(entity.tableName()) + " (" + entity.quotedColumn(uniqueAttribute) + ")");
  return container;
}

Predicate ofConversation(const platform::foundation::UUID& conversationID) {
  return Predicate::equal("conversationID", conversationID.uuidString());
}

void deleteConversationRows(const std::shared_ptr<ModelContainer>& container, const EntitySchema& entity,
                            const platform::foundation::UUID& conversationID) {
  ModelContext context(container);
  context.removeAll(entity, ofConversation(conversationID));
  context.save();
}

}  // namespace kivo::llm_context_stores
