#pragma once

#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "Platform/Foundation/UUID.hpp"
#include "Platform/Persistence/ModelContainer.hpp"
#include "Platform/Persistence/ModelContext.hpp"

namespace kivo::provider_tool_manager {

// The file `fileName` in `directory`, made private before a store opens it: missing directories are
// created with mode 0700, the file is created empty with mode 0600 when it is missing (SQLite gives
// its journal files the mode of the database), and an existing file and its journal files are set
// to 0600. Tool arguments and outputs live in these files. Failures are left to the opening.
std::filesystem::path privateStoreFile(const std::filesystem::path& directory, std::string_view fileName) noexcept;

// The container of a store: the private file `fileName` in `directory` (see privateStoreFile), else
// one in memory for the life of the store, else none. Deleted rows are overwritten. Never throws.
std::shared_ptr<platform::persistence::ModelContainer> openStoreContainer(const std::filesystem::path& directory,
                                                                          std::string_view fileName,
                                                                          const platform::persistence::Schema& schema);

// Deletes the rows the predicate matches and saves; a failure rolls the context back.
void removeAllAndSave(platform::persistence::ModelContext& context, const platform::persistence::EntitySchema& entity,
                      const platform::persistence::Predicate& predicate) noexcept;

// The upper-case texts of the ids, as the stores keep them.
std::vector<platform::persistence::Value> uuidTexts(const std::vector<platform::foundation::UUID>& ids);

// Creates the index `name` on `columns` of `table` in the database at `databaseURL` unless an index
// of that name exists, on a connection of its own that is closed before returning. Only names of
// capital letters, digits and underscores (not starting with a digit) are accepted: anything else
// creates nothing. Every failure is ignored.
void createIndexIfNeeded(std::string_view name, std::string_view table, const std::vector<std::string_view>& columns,
                         const std::filesystem::path& databaseURL) noexcept;

// A name createIndexIfNeeded accepts: [A-Z_][A-Z0-9_]*.
bool isPlainSQLName(std::string_view name) noexcept;

}  // namespace kivo::provider_tool_manager
