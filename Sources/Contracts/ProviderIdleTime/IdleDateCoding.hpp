#pragma once
// The date form of the idle-time files: ISO 8601 text in UTC with whole seconds ("2026-03-02T09:41:07Z");
// a fraction of a second is dropped when writing and refused when reading.
#include <string>
#include <string_view>

#include "Platform/Foundation/Date.hpp"
#include "Platform/Json/JsonFwd.hpp"

namespace kivo::provider_idle_time::detail {

// Fails with platform::json::JsonError for a date without such a form (not finite, beyond the
// years 1 to 9999), which cannot be written.
std::string iso8601Text(platform::foundation::Date date);
// The date under `key`; a missing key, another JSON type or another text form fails with JsonError.
platform::foundation::Date requireDate(const nlohmann::json& object, std::string_view key);

}  // namespace kivo::provider_idle_time::detail
