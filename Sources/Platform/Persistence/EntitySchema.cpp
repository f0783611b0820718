#include "Platform/Persistence/EntitySchema.hpp"

#include <stdexcept>

#include "Platform/Persistence/Connection.hpp"

namespace kivo::platform::persistence {

namespace {

bool isPlainIdentifier(std::string_view name) {
  if (name.empty()) return false;
  for (std::size_t index = 0; index < name.size(); ++index) {
    const char c = name[index];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    if (!(letter || c == '_' || (digit && index > 0))) return false;
  }
  return true;
}

std::string upper(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return result;
}

}  // namespace

std::string columnName(std::string_view attributeName) { return "Z" + upper(attributeName); }

EntitySchema::EntitySchema(std::string name, std::vector<Attribute> attributes)
    : name_(std::move(name)), tableName_(persistence::tableName(name_)), attributes_(std::move(attributes)) {
  if (!isPlainIdentifier(name_)) throw std::invalid_argument("entity name is not an identifier: " + name_);
  for (std::size_t index = 0; index < attributes_.size(); ++index) {
    const auto& attribute = attributes_[index];
    if (!isPlainIdentifier(attribute.name)) {
      throw std::invalid_argument("attribute name is not an identifier: " + attribute.name);
    }
    for (std::size_t other = 0; other < index; ++other) {
      if (columnName(attributes_[other].name) == columnName(attribute.name)) {
        throw std::invalid_argument("attribute column repeated: " + attribute.name);
      }
    }
  }
}

std::size_t EntitySchema::indexOf(std::string_view attributeName) const {
  for (std::size_t index = 0; index < attributes_.size(); ++index) {
    if (attributes_[index].name == attributeName) return index;
  }
  throw std::invalid_argument("entity " + name_ + " has no attribute " + std::string(attributeName));
}

std::string EntitySchema::quotedColumn(std::string_view attributeName) const {
  return quoteIdentifier(columnName(attributes_[indexOf(attributeName)].name));
}

}  // namespace kivo::platform::persistence
