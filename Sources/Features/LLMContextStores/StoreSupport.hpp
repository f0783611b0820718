#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "Platform/Foundation/UUID.hpp"
#include "Platform/Persistence/ModelContainer.hpp"
#include "Platform/Persistence/Predicate.hpp"

namespace kivo::llm_context_stores {

// Opens the store file `fileName` in `directory` for `schema`, kept private to the user: missing
// directories are created (mode 0700, with their parents), a missing file is created empty with mode
// 0600 before SQLite opens it (its journal files take the database's mode), and an existing file and
// its journal files are set to 0600. Deleted rows are overwritten. The first entity's
// `uniqueAttribute` gets the unique index `uniqueIndexName`, so that no second row with its value can
// be written, by this process or another.
//
// Throws what stops it unchanged: the directory's filesystem_error, or the PersistenceError of
// opening the file. A file that cannot be opened is never moved aside, rebuilt or written.
std::shared_ptr<platform::persistence::ModelContainer> openPrivateStore(const std::filesystem::path& directory,
                                                                        std::string_view fileName,
                                                                        platform::persistence::Schema schema,
                                                                        std::string_view uniqueIndexName,
                                                                        std::string_view uniqueAttribute);

// The rows of one conversation: the entity's "conversationID" is its upper-case id text.
platform::persistence::Predicate ofConversation(const platform::foundation::UUID& conversationID);

// Deletes the entity's rows of the conversation in one unit of work, saved also when none matched;
// throws the database error, and a failed save removes nothing.
void deleteConversationRows(const std::shared_ptr<platform::persistence::ModelContainer>& container,
                            const platform::persistence::EntitySchema& entity,
                            const platform::foundation::UUID& conversationID);

}  // namespace kivo::llm_context_stores
