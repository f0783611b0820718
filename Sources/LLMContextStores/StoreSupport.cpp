/*
 * Opens a store file with owner-only permissions set up ahead of the database, and adds a unique
 * index on one attribute of the schema's first entity. The order is directory, file mode,
 * container, index, each step needing the one before. Deletion works on an open container and
 * selects a conversation's rows with the shared predicate, which compares the text form of the
 * UUID.
 */
#include "LLMContextStores/StoreSupport.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <system_error>

#include "Platform/Paths/FileOperations.hpp"
#include "Platform/Persistence/Connection.hpp"
#include "Platform/Persistence/ModelContext.hpp"

namespace kivo::llm_context_stores {

namespace fs = std::filesystem;
using namespace platform::persistence;

namespace {

// O_EXCL makes the open fail on an existing file or link, and that is expected: mode 0600 serves a
// new file, while the loop resets the mode of one already there. Errors are ignored, so opening
// the store goes on.
void makePrivate(const fs::path& file) noexcept {
  const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (descriptor >= 0) ::close(descriptor);
  std::error_code ignored;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    fs::path companion = file;
    companion += suffix;
    // symlink_status does not follow links, so a link or a missing companion is left alone.
    if (fs::is_regular_file(fs::symlink_status(companion, ignored))) {
      fs::permissions(companion, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ignored);
    }
  }
}

}  // namespace

std::shared_ptr<ModelContainer> openPrivateStore(const fs::path& directory, std::string_view fileName, Schema schema,
                                                 std::string_view uniqueIndexName, std::string_view uniqueAttribute) {
  platform::paths::createDirectories(directory);
  const fs::path file = directory / fileName;
  makePrivate(file);
  const ContainerOptions options{.secureDelete = true};
  // `schema` is moved from here, so the entity is read back from the container; the schema needs
  // at least one.
  auto container = ModelContainer::open(file, std::move(schema), options);
  // The names are program text; the entity checks the attribute against its list.
  const auto& entity = container->schema().entities.front();
  auto connection = container->openConnection(OpenMode::readWrite);
  // IF NOT EXISTS lets later openings of the same file repeat this statement.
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
