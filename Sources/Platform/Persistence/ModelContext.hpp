#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Persistence/ModelContainer.hpp"
#include "Platform/Persistence/PersistenceError.hpp"
#include "Platform/Persistence/Predicate.hpp"

namespace kivo::platform::persistence {

// One stored row: its key and one value per attribute of the entity, in declaration order
// (attributes that were not fetched are NULL).
struct Record {
  std::int64_t primaryKey = 0;
  std::vector<Value> values;
};

enum class ContextIntent {
  read,   // the write transaction starts with the first change
  write,  // the write transaction starts at creation, so reads and changes form one atomic unit
};

// A unit of work on a container. Changes run inside one transaction that begins immediately (taking
// the write lock, waiting up to the busy timeout) and end with `save()`, which commits; a unit that
// is dropped without saving is rolled back. A change that fails makes the unit fail: later changes
// are skipped and `save()` rolls back and reports the failure. Reads see the unit's own changes.
//
// One context at a time may hold changes on a container.
class ModelContext {
 public:
  explicit ModelContext(std::shared_ptr<ModelContainer> container, ContextIntent intent = ContextIntent::read);
  ~ModelContext();
  ModelContext(const ModelContext&) = delete;
  ModelContext& operator=(const ModelContext&) = delete;

  ModelContainer& container() const noexcept { return *container_; }

  // Throws PersistenceError; std::invalid_argument for an attribute the entity does not have.
  std::vector<Record> fetch(const EntitySchema& entity, const FetchDescriptor& descriptor = {});
  std::int64_t fetchCount(const EntitySchema& entity, const std::optional<Predicate>& predicate = std::nullopt);
  // The rows `fetch` gives, in its order, each handed to `row` on the statement that reads it
  // instead of being copied into a Record: column 0 is the key, column 1 + i the i-th fetched
  // attribute in declaration order. Only for a predicate `fetch` runs as one statement (no IN list
  // longer than inListBatchSize): std::invalid_argument otherwise.
  void fetchEach(const EntitySchema& entity, const FetchDescriptor& descriptor,
                 const std::function<void(const Statement&)>& row);
  // Runs `reads` in one read transaction, so that every fetch in it sees the same state of the file
  // whatever other connections write meanwhile (within a unit's changes they already do, and see
  // those). Throws what `reads` throws, or PersistenceError.
  void readTogether(const std::function<void()>& reads);

  // Changes; failures are reported by `save()`. `values` holds one value per attribute.
  void insert(const EntitySchema& entity, std::vector<Value> values);
  void update(const EntitySchema& entity, std::int64_t primaryKey,
              const std::vector<std::pair<std::string, Value>>& changes);
  void remove(const EntitySchema& entity, std::int64_t primaryKey);
  void removeAll(const EntitySchema& entity, const Predicate& predicate);

  // Changes were made (or attempted) since the last save.
  bool hasChanges() const noexcept { return writing_ || failure_.has_value(); }

  // Commits the changes. On failure the unit is rolled back and the error is thrown; its text is
  // SQLite's. Without changes it does nothing.
  void save();
  // Drops the changes made since the last save.
  void rollback() noexcept;

 private:
  template <class F>
  void change(F&& work);
  void begin();

  std::shared_ptr<ModelContainer> container_;
  bool writing_ = false;
  std::optional<PersistenceError> failure_;
};

// Values in a long IN list are run in batches of this many.
inline constexpr std::size_t inListBatchSize = 500;

}  // namespace kivo::platform::persistence
