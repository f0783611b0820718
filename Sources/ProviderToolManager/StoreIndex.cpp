#include "ProviderToolManager/StoreIndex.hpp"

#include <string>

#include "Platform/Persistence/Connection.hpp"

namespace kivo::provider_tool_manager {

void createIndexIfNeeded(std::string_view name, std::string_view table, const std::vector<std::string_view>& columns,
                         const std::filesystem::path& databaseURL) noexcept {
  try {
    std::string sql = "CREATE INDEX IF NOT EXISTS " + std::string(name) + " ON " + std::string(table) + " (";
    for (std::size_t index = 0; index < columns.size(); ++index) {
      if (index > 0) sql += ", ";
      sql += columns[index];
    }
    sql += ")";
    platform::persistence::ConnectionOptions options;
    options.mode = platform::persistence::OpenMode::readWriteCreate;
    options.writeAheadLog = false;
    auto connection = platform::persistence::Connection::open(databaseURL, options);
    connection.execute(sql);
  } catch (...) {
    // A missing index only slows the per-turn look-ups down.
  }
}

}  // namespace kivo::provider_tool_manager
