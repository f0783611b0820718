#include "ProviderToolManager/StoreFiles.hpp"

#include <string>
#include <system_error>

#include "Platform/Paths/FileOperations.hpp"
#include "Platform/Persistence/Connection.hpp"

namespace kivo::provider_tool_manager {

namespace fs = std::filesystem;

std::filesystem::path privateStoreFile(const fs::path& directory, std::string_view fileName) noexcept {
  fs::path file = directory / fileName;
  try {
    std::error_code ignored;
    platform::paths::createDirectories(directory, ignored);
  } catch (...) {
    // The opening decides what becomes of the store.
  }
  platform::persistence::makeStoreFilePrivate(file);
  return file;
}

std::shared_ptr<platform::persistence::ModelContainer> openStoreContainer(const fs::path& directory,
                                                                          std::string_view fileName,
                                                                          const platform::persistence::Schema& schema) {
  using platform::persistence::ModelContainer;
  const platform::persistence::ContainerOptions options{.secureDelete = true};
  try {
    return ModelContainer::open(privateStoreFile(directory, fileName), schema, options);
  } catch (const std::exception&) {
    // The file stays as it is; the store keeps its rows in memory.
  }
  try {
    return ModelContainer::open(":memory:", schema, options);
  } catch (const std::exception&) {
    return nullptr;
  }
}

void removeAllAndSave(platform::persistence::ModelContext& context, const platform::persistence::EntitySchema& entity,
                      const platform::persistence::Predicate& predicate) noexcept {
  try {
    context.removeAll(entity, predicate);
    context.save();
  } catch (const std::exception&) {
    context.rollback();
  }
}

std::vector<platform::persistence::Value> uuidTexts(const std::vector<platform::foundation::UUID>& ids) {
  std::vector<platform::persistence::Value> texts;
  texts.reserve(ids.size());
  for (const auto& id : ids) texts.emplace_back(id.uuidString());
  return texts;
}

bool isPlainSQLName(std::string_view name) noexcept {
  if (name.empty() || (name.front() >= '0' && name.front() <= '9')) return false;
  for (const char c : name) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

void createIndexIfNeeded(std::string_view name, std::string_view table, const std::vector<std::string_view>& columns,
                         const fs::path& databaseURL) noexcept {
  if (!isPlainSQLName(name) || !isPlainSQLName(table) || columns.empty()) return;
  for (const auto column : columns) {
    if (!isPlainSQLName(column)) return;
  }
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
    // A missing index only slows the look-ups down.
  }
}

}  // namespace kivo::provider_tool_manager
