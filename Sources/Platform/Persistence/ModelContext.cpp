#include "Platform/Persistence/ModelContext.hpp"

#include <algorithm>
#include <stdexcept>

namespace kivo::platform::persistence {

namespace {

struct Query {
  std::string sql;
  std::vector<Value> bindings;
};

std::string whereClause(const EntitySchema& entity, const std::optional<Predicate>& predicate,
                        std::vector<Value>& bindings) {
  if (!predicate) return "";
  return " WHERE " + predicate->sql(entity, bindings);
}

// Attribute positions to read: the requested ones plus `extra`, in declaration order.
std::vector<std::size_t> selectedAttributes(const EntitySchema& entity, const FetchDescriptor& descriptor,
                                            bool withSortKeys) {
  if (descriptor.propertiesToFetch.empty()) {
    std::vector<std::size_t> all(entity.attributes().size());
    for (std::size_t index = 0; index < all.size(); ++index) all[index] = index;
    return all;
  }
  std::vector<bool> wanted(entity.attributes().size(), false);
  for (const auto& name : descriptor.propertiesToFetch) wanted[entity.indexOf(name)] = true;
  if (withSortKeys) {
    for (const auto& key : descriptor.sortBy) wanted[entity.indexOf(key.attribute)] = true;
  }
  std::vector<std::size_t> selected;
  for (std::size_t index = 0; index < wanted.size(); ++index) {
    if (wanted[index]) selected.push_back(index);
  }
  return selected;
}

Query selectQuery(const EntitySchema& entity, const FetchDescriptor& descriptor,
                  const std::optional<Predicate>& predicate, const std::vector<std::size_t>& attributes) {
  Query query;
  query.sql = "SELECT \"Z_PK\"";
  for (auto index : attributes) query.sql += ", " + entity.quotedColumn(entity.attributes()[index].name);
  query.sql += " FROM " + quoteIdentifier(entity.tableName());
  query.sql += whereClause(entity, predicate, query.bindings);
  for (std::size_t index = 0; index < descriptor.sortBy.size(); ++index) {
    const auto& key = descriptor.sortBy[index];
    query.sql += index == 0 ? " ORDER BY " : ", ";
    query.sql += entity.quotedColumn(key.attribute) + (key.order == SortOrder::forward ? " ASC" : " DESC");
  }
  if (descriptor.fetchLimit) {
    query.sql += " LIMIT ?";
    query.bindings.emplace_back(*descriptor.fetchLimit);
  }
  return query;
}

std::vector<Record> runSelect(Connection& connection, const EntitySchema& entity, const Query& query,
                              const std::vector<std::size_t>& attributes) {
  auto statement = connection.prepare(query.sql);
  statement.bindAll(query.bindings);
  std::vector<Record> records;
  while (statement.step()) {
    Record record;
    record.primaryKey = statement.column(0).integer().value_or(0);
    record.values.resize(entity.attributes().size());
    for (std::size_t column = 0; column < attributes.size(); ++column) {
      record.values[attributes[column]] = statement.column(static_cast<int>(column + 1));
    }
    records.push_back(std::move(record));
  }
  return records;
}

}  // namespace

ModelContext::ModelContext(std::shared_ptr<ModelContainer> container, ContextIntent intent)
    : container_(std::move(container)) {
  if (intent == ContextIntent::write) begin();
}

ModelContext::~ModelContext() { rollback(); }

void ModelContext::begin() {
  if (writing_ || failure_) return;
  if (container_->writer_ != nullptr && container_->writer_ != this) {
    throw std::logic_error("another unit of work holds changes on this container");
  }
  try {
    container_->connection_.beginImmediate();
    writing_ = true;
    container_->writer_ = this;
  } catch (const PersistenceError& error) {
    failure_ = error;
  }
}

template <class F>
void ModelContext::change(F&& work) {
  begin();
  if (failure_) return;
  try {
    work(container_->connection_);
  } catch (const PersistenceError& error) {
    failure_ = error;
  }
}

std::vector<Record> ModelContext::fetch(const EntitySchema& entity, const FetchDescriptor& descriptor) {
  if (descriptor.fetchLimit && *descriptor.fetchLimit <= 0) return {};
  auto& connection = container_->connection_;
  const auto batches = descriptor.predicate ? descriptor.predicate->batches(inListBatchSize) : std::vector<Predicate>{};
  if (batches.size() <= 1) {
    const auto attributes = selectedAttributes(entity, descriptor, false);
    return runSelect(connection, entity, selectQuery(entity, descriptor, descriptor.predicate, attributes), attributes);
  }

  // Each batch gives disjoint records; merge them in the requested order and cut to the limit.
  const auto attributes = selectedAttributes(entity, descriptor, true);
  std::vector<Record> records;
  for (const auto& batch : batches) {
    auto part = runSelect(connection, entity, selectQuery(entity, descriptor, batch, attributes), attributes);
    std::move(part.begin(), part.end(), std::back_inserter(records));
  }
  if (!descriptor.sortBy.empty()) {
    std::vector<std::pair<std::size_t, SortOrder>> keys;
    for (const auto& key : descriptor.sortBy) keys.emplace_back(entity.indexOf(key.attribute), key.order);
    std::stable_sort(records.begin(), records.end(), [&](const Record& a, const Record& b) {
      for (const auto& [index, order] : keys) {
        const int result = compare(a.values[index], b.values[index]);
        if (result != 0) return order == SortOrder::forward ? result < 0 : result > 0;
      }
      return false;
    });
  }
  if (descriptor.fetchLimit && records.size() > static_cast<std::size_t>(*descriptor.fetchLimit)) {
    records.resize(static_cast<std::size_t>(*descriptor.fetchLimit));
  }
  if (!descriptor.propertiesToFetch.empty()) {
    // Sort keys that were read only for merging are left out, as in a single query.
    const auto requested = selectedAttributes(entity, descriptor, false);
    for (auto& record : records) {
      for (std::size_t index = 0; index < record.values.size(); ++index) {
        if (std::find(requested.begin(), requested.end(), index) == requested.end()) record.values[index] = Value();
      }
    }
  }
  return records;
}

void ModelContext::fetchEach(const EntitySchema& entity, const FetchDescriptor& descriptor,
                             const std::function<void(const Statement&)>& row) {
  if (descriptor.fetchLimit && *descriptor.fetchLimit <= 0) return;
  if (descriptor.predicate && descriptor.predicate->batches(inListBatchSize).size() > 1) {
    throw std::invalid_argument("a fetch of " + entity.name() + " in batches cannot be read row by row");
  }
  const auto attributes = selectedAttributes(entity, descriptor, false);
  const auto query = selectQuery(entity, descriptor, descriptor.predicate, attributes);
  auto statement = container_->connection_.prepare(query.sql);
  statement.bindAll(query.bindings);
  while (statement.step()) row(statement);
}

void ModelContext::readTogether(const std::function<void()>& reads) {
  auto& connection = container_->connection_;
  if (connection.inTransaction()) {
    reads();
    return;
  }
  connection.execute("BEGIN");
  try {
    reads();
    connection.commit();
  } catch (...) {
    connection.rollback();
    throw;
  }
}

std::int64_t ModelContext::fetchCount(const EntitySchema& entity, const std::optional<Predicate>& predicate) {
  auto& connection = container_->connection_;
  const auto batches = predicate ? predicate->batches(inListBatchSize) : std::vector<Predicate>{};
  std::int64_t total = 0;
  auto countOne = [&](const std::optional<Predicate>& condition) {
    Query query;
    query.sql =
        "SELECT count(*) FROM " + quoteIdentifier(entity.tableName()) + whereClause(entity, condition, query.bindings);
    auto statement = connection.prepare(query.sql);
    statement.bindAll(query.bindings);
    if (statement.step()) total += statement.column(0).integer().value_or(0);
  };
  if (batches.size() <= 1) {
    countOne(predicate);
  } else {
    for (const auto& batch : batches) countOne(batch);
  }
  return total;
}

void ModelContext::insert(const EntitySchema& entity, std::vector<Value> values) {
  if (values.size() != entity.attributes().size()) {
    throw std::invalid_argument("insert into " + entity.name() + " needs one value per attribute");
  }
  const int entityNumber = container_->entityNumber(entity);
  change([&](Connection& connection) {
    auto cached = container_->insertSQL_.find(entityNumber);
    if (cached == container_->insertSQL_.end()) {
      std::string sql = "INSERT INTO " + quoteIdentifier(entity.tableName()) + " (\"Z_ENT\", \"Z_OPT\"";
      std::string placeholders = "?, 1";
      for (const auto& attribute : entity.attributes()) {
        sql += ", " + entity.quotedColumn(attribute.name);
        placeholders += ", ?";
      }
      sql += ") VALUES (" + placeholders + ")";
      cached = container_->insertSQL_.emplace(entityNumber, std::move(sql)).first;
    }
    auto statement = connection.prepare(cached->second);
    statement.bind(1, Value(entityNumber));
    for (std::size_t index = 0; index < values.size(); ++index)
      statement.bind(static_cast<int>(index + 2), values[index]);
    statement.run();
  });
}

void ModelContext::update(const EntitySchema& entity, std::int64_t primaryKey,
                          const std::vector<std::pair<std::string, Value>>& changes) {
  if (changes.empty()) return;
  std::string sql = "UPDATE " + quoteIdentifier(entity.tableName()) + " SET ";
  for (const auto& [attribute, value] : changes) sql += entity.quotedColumn(attribute) + " = ?, ";
  sql += "\"Z_OPT\" = \"Z_OPT\" + 1 WHERE \"Z_PK\" = ?";
  change([&](Connection& connection) {
    auto statement = connection.prepare(sql);
    int index = 1;
    for (const auto& entry : changes) statement.bind(index++, entry.second);
    statement.bind(index, Value(primaryKey));
    statement.run();
  });
}

void ModelContext::remove(const EntitySchema& entity, std::int64_t primaryKey) {
  change([&](Connection& connection) {
    auto statement = connection.prepare("DELETE FROM " + quoteIdentifier(entity.tableName()) + " WHERE \"Z_PK\" = ?");
    statement.bind(1, Value(primaryKey));
    statement.run();
  });
}

void ModelContext::removeAll(const EntitySchema& entity, const Predicate& predicate) {
  std::vector<Query> queries;
  for (const auto& batch : predicate.batches(inListBatchSize)) {
    Query query;
    query.sql = "DELETE FROM " + quoteIdentifier(entity.tableName()) + whereClause(entity, batch, query.bindings);
    queries.push_back(std::move(query));
  }
  change([&](Connection& connection) {
    for (const auto& query : queries) {
      auto statement = connection.prepare(query.sql);
      statement.bindAll(query.bindings);
      statement.run();
    }
  });
}

void ModelContext::save() {
  if (failure_) {
    PersistenceError error = *failure_;
    rollback();
    throw error;
  }
  if (!writing_) return;
  try {
    container_->connection_.commit();
  } catch (const PersistenceError&) {
    rollback();
    throw;
  }
  writing_ = false;
  container_->writer_ = nullptr;
}

void ModelContext::rollback() noexcept {
  if (writing_) container_->connection_.rollback();
  writing_ = false;
  failure_.reset();
  if (container_->writer_ == this) container_->writer_ = nullptr;
}

}  // namespace kivo::platform::persistence
