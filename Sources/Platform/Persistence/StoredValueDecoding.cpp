#include "Platform/Persistence/StoredValueDecoding.hpp"

#include <algorithm>
#include <cmath>

namespace kivo::platform::persistence {

std::optional<foundation::UUID> decodeStoredUUID(const Value& value) {
  if (const Blob* bytes = value.blob()) {
    if (bytes->size() != 16) return std::nullopt;
    foundation::UUID::Storage storage{};
    std::copy(bytes->begin(), bytes->end(), storage.begin());
    return foundation::UUID(storage);
  }
  if (auto text = value.text()) return foundation::UUID::parse(*text);
  return std::nullopt;
}

std::optional<foundation::Date> decodeStoredDate(const Value& value) {
  auto seconds = value.real();
  if (!seconds || !std::isfinite(*seconds)) return std::nullopt;
  return foundation::Date::fromTimeIntervalSinceReferenceDate(*seconds);
}

std::optional<bool> decodeStoredBool(const Value& value) {
  if (auto integer = value.integer()) return *integer != 0;
  return std::nullopt;
}

}  // namespace kivo::platform::persistence
