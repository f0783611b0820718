#include "Platform/Persistence/Value.hpp"

#include <algorithm>
#include <cstring>

namespace kivo::platform::persistence {

std::optional<std::int64_t> Value::integer() const {
  if (const auto* value = std::get_if<std::int64_t>(&storage_)) return *value;
  return std::nullopt;
}

std::optional<double> Value::real() const {
  if (const auto* value = std::get_if<double>(&storage_)) return *value;
  if (const auto* value = std::get_if<std::int64_t>(&storage_)) return static_cast<double>(*value);
  return std::nullopt;
}

std::optional<std::string> Value::text() const {
  if (const auto* value = std::get_if<std::string>(&storage_)) return *value;
  return std::nullopt;
}

namespace {

int rank(const Value& value) {
  switch (value.storage().index()) {
    case 0:
      return 0;
    case 1:
    case 2:
      return 1;
    case 3:
      return 2;
    default:
      return 3;
  }
}

template <class T>
int threeWay(const T& lhs, const T& rhs) {
  return lhs < rhs ? -1 : (rhs < lhs ? 1 : 0);
}

int compareBytes(const void* lhs, std::size_t lhsSize, const void* rhs, std::size_t rhsSize) {
  const std::size_t common = std::min(lhsSize, rhsSize);
  if (common > 0) {
    if (int order = std::memcmp(lhs, rhs, common); order != 0) return order < 0 ? -1 : 1;
  }
  return threeWay(lhsSize, rhsSize);
}

}  // namespace

int compare(const Value& lhs, const Value& rhs) noexcept {
  const int lhsRank = rank(lhs);
  const int rhsRank = rank(rhs);
  if (lhsRank != rhsRank) return threeWay(lhsRank, rhsRank);
  switch (lhsRank) {
    case 0:
      return 0;
    case 1: {
      const auto* lhsInteger = std::get_if<std::int64_t>(&lhs.storage());
      const auto* rhsInteger = std::get_if<std::int64_t>(&rhs.storage());
      if (lhsInteger && rhsInteger) return threeWay(*lhsInteger, *rhsInteger);
      return threeWay(*lhs.real(), *rhs.real());
    }
    case 2: {
      const auto& a = std::get<std::string>(lhs.storage());
      const auto& b = std::get<std::string>(rhs.storage());
      return compareBytes(a.data(), a.size(), b.data(), b.size());
    }
    default: {
      const auto& a = std::get<Blob>(lhs.storage());
      const auto& b = std::get<Blob>(rhs.storage());
      return compareBytes(a.data(), a.size(), b.data(), b.size());
    }
  }
}

}  // namespace kivo::platform::persistence
