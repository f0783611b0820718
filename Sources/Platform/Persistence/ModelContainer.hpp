#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "Platform/Persistence/Connection.hpp"
#include "Platform/Persistence/EntitySchema.hpp"

namespace kivo::platform::persistence {

struct ContainerOptions {
  std::chrono::milliseconds busyTimeout{5000};
  // Overwrites deleted content with zeros on the container's connection, so that rows removed from
  // a store holding private text do not linger in free pages of the file.
  bool secureDelete = false;
};

// Keeps a store file private to the user before a container opens it: a missing file is created
// empty with mode 0600 (never through a symbolic link), since SQLite gives its journal files the
// mode of the database; an existing file and its "-wal", "-shm" and "-journal" companions are set to
// 0600. Failures are left to the opening.
void makeStoreFilePrivate(const std::filesystem::path& file) noexcept;

// One store file opened for a schema: the database at `url` (made private first, see
// makeStoreFilePrivate, unless it is ":memory:") in write-ahead-log mode, with one table
// per entity (created, or completed with missing columns, when needed). Work goes through
// ModelContext units on the container's own connection, which one caller at a time uses (the
// store's actor); fast paths open separate connections with `openConnection`.
class ModelContainer {
 public:
  // Throws PersistenceError; `isCorruption()` tells a damaged file (or one that is not a database)
  // apart from a busy, locked, refused or failing one.
  static std::shared_ptr<ModelContainer> open(const std::filesystem::path& url, Schema schema,
                                              const ContainerOptions& options = {});

  ModelContainer(const ModelContainer&) = delete;
  ModelContainer& operator=(const ModelContainer&) = delete;
  ~ModelContainer();

  const std::filesystem::path& url() const noexcept { return url_; }
  const Schema& schema() const noexcept { return schema_; }
  // The entity of that name; throws std::invalid_argument when the schema has none.
  const EntitySchema& entity(std::string_view name) const;
  // The entity's number in the Z_ENT column (its position in the schema, from 1).
  int entityNumber(const EntitySchema& entity) const;

  // A new connection to the same file for raw statements (busy timeout as the container's).
  Connection openConnection(OpenMode mode = OpenMode::readOnly) const;

  std::string journalMode();
  // SQLite's data version of the container's connection: it changes whenever another connection (of
  // this process or another) has committed to the file since the last call, never for the
  // container's own commits. Throws PersistenceError.
  std::int64_t dataVersion();

 private:
  friend class ModelContext;
  ModelContainer(std::filesystem::path url, Schema schema, const ContainerOptions& options, Connection connection);

  std::filesystem::path url_;
  Schema schema_;
  ContainerOptions options_;
  Connection connection_;
  // The insert of each entity, by entity number, written at its first insert; the connection keeps
  // it prepared for every later one.
  std::unordered_map<int, std::string> insertSQL_;
  const void* writer_ = nullptr;  // the context holding the write transaction
};

}  // namespace kivo::platform::persistence
