#pragma once

// JSON forms of the foundation value types, found by argument-dependent lookup:
// - `UUID`: its upper-case hyphenated text; reading accepts either letter case.
// - `Date`: a JSON number of seconds since 2001-01-01 00:00:00 UTC (integers are read too). This is
//   the default date form of the system's coders; files that hold ISO 8601 text convert explicitly
//   with `Date::iso8601String` / `Date::fromISO8601`.
// - `Bytes`: standard base64 text (see Json.hpp, which carries that serializer).
// Reading the wrong JSON type or an unusable string fails with `JsonError`.

#include "Platform/Foundation/Date.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "Platform/Json/JsonFwd.hpp"

namespace kivo::platform::foundation {

void to_json(nlohmann::json& value, const UUID& id);
void to_json(nlohmann::ordered_json& value, const UUID& id);
void from_json(const nlohmann::json& value, UUID& id);
void from_json(const nlohmann::ordered_json& value, UUID& id);

void to_json(nlohmann::json& value, const Date& date);
void to_json(nlohmann::ordered_json& value, const Date& date);
void from_json(const nlohmann::json& value, Date& date);
void from_json(const nlohmann::ordered_json& value, Date& date);

}  // namespace kivo::platform::foundation
