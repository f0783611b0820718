#pragma once

#include "Platform/Json/Value.hpp"

namespace kivo::kit_local_lm {

// The runtime's JSON value: tool-call arguments, tool specs and extra template context. Integers and
// doubles are distinct kinds (1 is not 1.0), as a template prints them differently. Object members
// keep the order they were added in, since a chat template prints tool schemas and arguments in that
// order; two objects are equal when they hold the same members in the same order.
using JSONValue = platform::json::OrderedValue;
using JSONObject = JSONValue::Object;

}  // namespace kivo::kit_local_lm
