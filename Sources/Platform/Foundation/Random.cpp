#include "Platform/Foundation/Random.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <system_error>

namespace kivo::platform::foundation {

void fillRandomBytes(std::span<std::byte> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    // The kernel's generator: it blocks only until it has been seeded once after boot, and a
    // request may be answered in part (or interrupted by a signal), so it is asked again for the rest.
    const ssize_t got = ::getrandom(out.data() + done, out.size() - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("the secure random generator failed: " +
                               std::error_code(errno, std::generic_category()).message());
    }
    done += static_cast<std::size_t>(got);
  }
}

Bytes randomBytes(std::size_t count) {
  Bytes bytes(count);
  fillRandomBytes(bytes);
  return bytes;
}

double randomUnit() {
  std::uint64_t bits = 0;
  fillRandomBytes(std::as_writable_bytes(std::span(&bits, 1)));
  return static_cast<double>(bits >> 11) * 0x1.0p-53;
}

}  // namespace kivo::platform::foundation
