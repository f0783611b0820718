#pragma once

#include <cstdint>
#include <string>

namespace kivo::platform::foundation {

// A byte count as file sizes are shown: decimal units; bytes and KB without decimals, MB with one,
// GB and larger with two, trailing zeros dropped ("Zero KB" for 0, "1 byte", "999 bytes").
std::string fileStyleByteCount(std::int64_t bytes);

}  // namespace kivo::platform::foundation
