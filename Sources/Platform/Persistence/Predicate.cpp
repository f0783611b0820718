#include "Platform/Persistence/Predicate.hpp"

#include <algorithm>
#include <variant>

#include "Platform/Persistence/EntitySchema.hpp"

namespace kivo::platform::persistence {

struct Predicate::Node {
  enum class Kind { comparison, nullTest, inList, conjunction, disjunction, negation, constant };
  Kind kind = Kind::constant;
  std::string attribute;
  std::string sqlOperator;  // comparison: "=", "IS", …; null test: "IS NULL" / "IS NOT NULL"
  Value value;
  std::vector<Value> values;
  std::vector<Predicate> operands;
  bool constant = false;
};

namespace {

using Node = Predicate::Node;

}  // namespace

#define KIVO_COMPARISON(NAME, OPERATOR)                           \
  Predicate Predicate::NAME(std::string attribute, Value value) { \
    auto node = std::make_shared<Node>();                         \
    node->kind = Node::Kind::comparison;                          \
    node->attribute = std::move(attribute);                       \
    node->sqlOperator = OPERATOR;                                 \
    node->value = std::move(value);                               \
    return Predicate(std::move(node));                            \
  }

KIVO_COMPARISON(equal, "=")
KIVO_COMPARISON(identical, "IS")
KIVO_COMPARISON(notIdentical, "IS NOT")
KIVO_COMPARISON(less, "<")
KIVO_COMPARISON(lessOrEqual, "<=")
KIVO_COMPARISON(greater, ">")
KIVO_COMPARISON(greaterOrEqual, ">=")

#undef KIVO_COMPARISON

Predicate Predicate::isNull(std::string attribute) {
  auto node = std::make_shared<Node>();
  node->kind = Node::Kind::nullTest;
  node->attribute = std::move(attribute);
  node->sqlOperator = "IS NULL";
  return Predicate(std::move(node));
}

Predicate Predicate::isNotNull(std::string attribute) { return !isNull(std::move(attribute)); }

Predicate Predicate::in(std::string attribute, std::vector<Value> values) {
  auto node = std::make_shared<Node>();
  node->kind = Node::Kind::inList;
  node->attribute = std::move(attribute);
  node->values = std::move(values);
  return Predicate(std::move(node));
}

Predicate Predicate::constant(bool value) {
  auto node = std::make_shared<Node>();
  node->kind = Node::Kind::constant;
  node->constant = value;
  return Predicate(std::move(node));
}

Predicate operator&&(Predicate lhs, Predicate rhs) {
  auto node = std::make_shared<Node>();
  node->kind = Node::Kind::conjunction;
  node->operands = {std::move(lhs), std::move(rhs)};
  return Predicate(std::move(node));
}

Predicate operator||(Predicate lhs, Predicate rhs) {
  auto node = std::make_shared<Node>();
  node->kind = Node::Kind::disjunction;
  node->operands = {std::move(lhs), std::move(rhs)};
  return Predicate(std::move(node));
}

Predicate operator!(Predicate operand) {
  auto node = std::make_shared<Node>();
  node->kind = Node::Kind::negation;
  node->operands = {std::move(operand)};
  return Predicate(std::move(node));
}

std::string Predicate::sql(const EntitySchema& entity, std::vector<Value>& bindings) const {
  const Node& node = *node_;
  switch (node.kind) {
    case Node::Kind::comparison:
      bindings.push_back(node.value);
      return "(" + entity.quotedColumn(node.attribute) + " " + node.sqlOperator + " ?)";
    case Node::Kind::nullTest:
      return "(" + entity.quotedColumn(node.attribute) + " " + node.sqlOperator + ")";
    case Node::Kind::inList: {
      const std::string column = entity.quotedColumn(node.attribute);
      if (node.values.empty()) return "(0)";
      std::string text = "(" + column + " IN (";
      for (std::size_t index = 0; index < node.values.size(); ++index) {
        text += index == 0 ? "?" : ",?";
        bindings.push_back(node.values[index]);
      }
      return text + "))";
    }
    case Node::Kind::conjunction:
    case Node::Kind::disjunction: {
      const char* joiner = node.kind == Node::Kind::conjunction ? " AND " : " OR ";
      std::string text = "(";
      for (std::size_t index = 0; index < node.operands.size(); ++index) {
        if (index > 0) text += joiner;
        text += node.operands[index].sql(entity, bindings);
      }
      return text + ")";
    }
    case Node::Kind::negation:
      return "(NOT " + node.operands.front().sql(entity, bindings) + ")";
    case Node::Kind::constant:
      return node.constant ? "(1)" : "(0)";
  }
  return "(0)";
}

std::vector<Predicate> Predicate::batches(std::size_t batchSize) const {
  if (batchSize == 0) return {*this};
  // The conjuncts of a tree of ANDs, flattened.
  std::vector<Predicate> conjuncts;
  auto collect = [&conjuncts](const Predicate& predicate, auto& self) -> void {
    if (predicate.node_->kind != Node::Kind::conjunction) {
      conjuncts.push_back(predicate);
      return;
    }
    for (const auto& operand : predicate.node_->operands) self(operand, self);
  };
  collect(*this, collect);
  auto longList = std::find_if(conjuncts.begin(), conjuncts.end(), [&](const Predicate& conjunct) {
    return conjunct.node_->kind == Node::Kind::inList && conjunct.node_->values.size() > batchSize;
  });
  if (longList == conjuncts.end()) return {*this};

  // Distinct values, so that every record falls into exactly one batch.
  std::vector<Value> values = longList->node_->values;
  std::stable_sort(values.begin(), values.end(), [](const Value& a, const Value& b) { return compare(a, b) < 0; });
  values.erase(
      std::unique(values.begin(), values.end(), [](const Value& a, const Value& b) { return compare(a, b) == 0; }),
      values.end());
  const std::string attribute = longList->node_->attribute;
  const std::size_t position = static_cast<std::size_t>(longList - conjuncts.begin());

  std::vector<Predicate> result;
  for (std::size_t start = 0; start < values.size(); start += batchSize) {
    const std::size_t end = std::min(values.size(), start + batchSize);
    Predicate batch = Predicate::in(attribute, std::vector<Value>(values.begin() + static_cast<std::ptrdiff_t>(start),
                                                                  values.begin() + static_cast<std::ptrdiff_t>(end)));
    for (std::size_t index = 0; index < conjuncts.size(); ++index) {
      if (index != position) batch = std::move(batch) && conjuncts[index];
    }
    result.push_back(std::move(batch));
  }
  return result;
}

}  // namespace kivo::platform::persistence
