#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Persistence/Value.hpp"

namespace kivo::platform::persistence {

class EntitySchema;

// A condition on the records of an entity, built from attribute names and values. Compiled SQL
// names only the entity's own columns (an unknown attribute fails) and carries every value as a
// bound parameter, so no outside text can change the statement.
class Predicate {
 public:
  // attribute = value (a NULL value matches nothing, as in SQL)
  static Predicate equal(std::string attribute, Value value);
  // attribute IS value: null-safe equality, NULL matches NULL
  static Predicate identical(std::string attribute, Value value);
  // attribute IS NOT value: null-safe inequality
  static Predicate notIdentical(std::string attribute, Value value);
  static Predicate less(std::string attribute, Value value);
  static Predicate lessOrEqual(std::string attribute, Value value);
  static Predicate greater(std::string attribute, Value value);
  static Predicate greaterOrEqual(std::string attribute, Value value);
  static Predicate isNull(std::string attribute);
  static Predicate isNotNull(std::string attribute);
  // attribute IN (values); an empty list matches nothing. Long lists are run in batches.
  static Predicate in(std::string attribute, std::vector<Value> values);
  static Predicate constant(bool value);

  friend Predicate operator&&(Predicate lhs, Predicate rhs);
  friend Predicate operator||(Predicate lhs, Predicate rhs);
  friend Predicate operator!(Predicate operand);

  // The SQL condition for `entity`, appending the parameter values to `bindings` in order.
  // Throws std::invalid_argument for an attribute the entity does not have.
  std::string sql(const EntitySchema& entity, std::vector<Value>& bindings) const;

  // The predicate split so that no IN list holds more than `batchSize` values: when the predicate is
  // a long IN list, or a conjunction with one, the result holds one predicate per batch of its
  // (distinct) values, which together match exactly the records the whole predicate matches, each
  // record once. Otherwise the predicate itself.
  std::vector<Predicate> batches(std::size_t batchSize) const;

  struct Node;

 private:
  explicit Predicate(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
  std::shared_ptr<const Node> node_;
};

enum class SortOrder { forward, reverse };

struct SortDescriptor {
  std::string attribute;
  SortOrder order = SortOrder::forward;
};

// What to fetch: the records matching `predicate` (all without one), sorted by the keys in order,
// at most `fetchLimit` of them, reading only `propertiesToFetch` (all attributes when empty).
struct FetchDescriptor {
  std::optional<Predicate> predicate;
  std::vector<SortDescriptor> sortBy;
  std::optional<std::int64_t> fetchLimit;
  std::vector<std::string> propertiesToFetch;
};

}  // namespace kivo::platform::persistence
