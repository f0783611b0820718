#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace kivo::provider_tool_manager {

// Creates the index `name` on `columns` of `table` in the database at `databaseURL` unless an index
// of that name exists, on a connection of its own that is closed before returning. Names are program
// constants and go into the statement as they stand. Every failure is ignored.
void createIndexIfNeeded(std::string_view name, std::string_view table, const std::vector<std::string_view>& columns,
                         const std::filesystem::path& databaseURL) noexcept;

}  // namespace kivo::provider_tool_manager
