#pragma once

// For headers: names the JSON value types without pulling in the whole library. Source files that
// build, read or write JSON include "Platform/Json/Json.hpp" instead.
//
// Which value type to use:
// - `Json` (nlohmann::json) keeps object members sorted by key (byte-wise order of the UTF-8 key).
//   Use it wherever the written text has sorted keys or key order does not matter.
// - `OrderedJson` (nlohmann::ordered_json) keeps members in insertion order. Use it only where the
//   order of members is observable on the wire or in a file.

#include <nlohmann/json_fwd.hpp>

namespace kivo::platform::json {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

}  // namespace kivo::platform::json
