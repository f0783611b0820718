#pragma once

#include "Platform/Foundation/Digest.hpp"

namespace kivo::provider_disk_cache {

// Lower-case hexadecimal SHA-256 of a text's bytes as given: names the cached objects (all 64
// digits) and shortened bucket folders (16 or 8).
using platform::foundation::sha256Hex;

}  // namespace kivo::provider_disk_cache
