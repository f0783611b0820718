#pragma once

#include <optional>

#include "Platform/Foundation/Date.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "Platform/Persistence/Value.hpp"

// Reading the stored forms of a database written by the earlier persistence layout: identifiers as
// 16-byte blobs, instants as seconds since 2001-01-01 00:00:00 UTC, booleans as integers.
namespace kivo::platform::persistence {

// A 16-byte blob, or UUID text in the hyphenated form; absent for anything else.
std::optional<foundation::UUID> decodeStoredUUID(const Value& value);

// A number of seconds since 2001-01-01 00:00:00 UTC (real or integer); absent for anything else.
std::optional<foundation::Date> decodeStoredDate(const Value& value);

// An integer (0 is false, any other value true); absent for anything else.
std::optional<bool> decodeStoredBool(const Value& value);

}  // namespace kivo::platform::persistence
