#pragma once

#include "Platform/Json/Value.hpp"

namespace kivo::provider_acp {

// An untyped JSON value: what the protocol carries wherever a field's shape is open (request ids,
// params, results, error data, raw tool input). A plain value; copies are independent.
//
// Integers: `integer` holds the signed 64-bit range; `unsignedInteger` only the integers above it up
// to 2^64 - 1, so every whole number a 64-bit id can carry is read and written back digit for digit.
//
// Equality: same kind and equal payload. `integer` 1 and `number` 1.0 differ; objects compare by
// their members whatever the order; numbers compare as doubles (0.0 equals -0.0, NaN equals
// nothing). Hashing agrees with equality, so a value can key a map (pending requests by id).
using JSONValue = platform::json::Value;

}  // namespace kivo::provider_acp
