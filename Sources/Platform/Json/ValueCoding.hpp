#pragma once

// The conversions between a closed JSON value and typed records, for source files (includes the
// JSON library).

#include "Platform/Json/Json.hpp"
#include "Platform/Json/Value.hpp"

namespace kivo::platform::json {

template <template <class> class M, bool S, LargeUnsigned U>
template <class T>
BasicValue<M, S, U> BasicValue<M, S, U>::encoding(const T& value) {
  Json json;
  try {
    json = value;
  } catch (const JsonError&) {
    throw;
  } catch (const nlohmann::json::exception& error) {
    throw JsonError(JsonError::Kind::invalidValue, detail::libraryMessage(error));
  }
  detail::requireFinite(json);
  return fromJSON(json);
}

template <template <class> class M, bool S, LargeUnsigned U>
template <class T>
T BasicValue<M, S, U>::decoded() const {
  return decode<T>(toJSON());
}

}  // namespace kivo::platform::json
