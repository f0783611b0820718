#pragma once

#include <string_view>

namespace kivo::platform::foundation {

// Writes all of `bytes` to the descriptor: partial writes go on where they stopped, an interrupted
// write is repeated, and a descriptor left non-blocking is waited on until it takes more. Returns 0,
// or the errno of the write that failed (EIO for a write that took nothing).
int writeAll(int fd, std::string_view bytes) noexcept;

}  // namespace kivo::platform::foundation
