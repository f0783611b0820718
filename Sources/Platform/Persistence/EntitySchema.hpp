#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Persistence/Value.hpp"

namespace kivo::platform::persistence {

enum class AttributeType { text, real, integer, blob };

// One stored field of an entity. Its column is "Z" followed by the name in upper case.
struct Attribute {
  std::string name;
  AttributeType type = AttributeType::text;
  bool isOptional = false;
  Value defaultValue;  // NULL: no declared default
};

// "Z" + the name in upper case ("lastMessageAt" → "ZLASTMESSAGEAT").
std::string columnName(std::string_view attributeName);
// "Z" + the name in upper case ("Conversation" → "ZCONVERSATION").
inline std::string tableName(std::string_view entityName) { return columnName(entityName); }

// One record type of a store: its table is "Z" + the entity name in upper case, with the bookkeeping
// columns Z_PK (row key), Z_ENT (entity number) and Z_OPT (change counter) before one column per
// attribute. The attribute list is fixed program text: it is the only source of column names that
// ever reach SQL.
class EntitySchema {
 public:
  // Throws std::invalid_argument for a name that is not a plain identifier or a repeated attribute.
  EntitySchema(std::string name, std::vector<Attribute> attributes);

  const std::string& name() const noexcept { return name_; }
  const std::string& tableName() const noexcept { return tableName_; }
  const std::vector<Attribute>& attributes() const noexcept { return attributes_; }

  // The position of an attribute; throws std::invalid_argument for a name the entity does not have.
  std::size_t indexOf(std::string_view attributeName) const;
  const Attribute& attribute(std::string_view attributeName) const { return attributes_[indexOf(attributeName)]; }
  // The quoted column of an attribute, checked against the list.
  std::string quotedColumn(std::string_view attributeName) const;

  friend bool operator==(const EntitySchema& lhs, const EntitySchema& rhs) { return lhs.name_ == rhs.name_; }

 private:
  std::string name_;
  std::string tableName_;
  std::vector<Attribute> attributes_;
};

// An index of one entity's table over some of its attributes, in that order. Names are fixed
// program text like the attributes.
struct IndexSchema {
  std::string name;
  std::string entity;
  std::vector<std::string> attributes;
  // No two rows may then hold the same values of the attributes, whichever process writes them.
  bool unique = false;
  // Those of the attributes that the index orders from the highest value down.
  std::vector<std::string> descending;
  // When not empty, only the rows that meet it are indexed: an SQL condition over the table's
  // columns, program text as the names are (a read uses the index when its own condition is the
  // same text).
  std::string condition;
};

// The record types of one store under a version text ("1.0.0"), and the indexes of their tables.
struct Schema {
  std::string version;
  std::vector<EntitySchema> entities;
  std::vector<IndexSchema> indexes;
};

}  // namespace kivo::platform::persistence
