#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace kivo::provider_tool_manager {

// The file `fileName` in `directory`, made private before a store opens it: missing directories are
// created with mode 0700, the file is created empty with mode 0600 when it is missing (SQLite gives
// its journal files the mode of the database), and an existing file and its journal files are set
// to 0600. Tool arguments and outputs live in these files. Failures are left to the opening.
std::filesystem::path privateStoreFile(const std::filesystem::path& directory, std::string_view fileName) noexcept;

// Creates the index `name` on `columns` of `table` in the database at `databaseURL` unless an index
// of that name exists, on a connection of its own that is closed before returning. Only names of
// capital letters, digits and underscores (not starting with a digit) are accepted: anything else
// creates nothing. Every failure is ignored.
void createIndexIfNeeded(std::string_view name, std::string_view table, const std::vector<std::string_view>& columns,
                         const std::filesystem::path& databaseURL) noexcept;

// A name createIndexIfNeeded accepts: [A-Z_][A-Z0-9_]*.
bool isPlainSQLName(std::string_view name) noexcept;

}  // namespace kivo::provider_tool_manager
