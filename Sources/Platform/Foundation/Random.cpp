#include "Platform/Foundation/Random.hpp"

#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <stdexcept>

namespace kivo::platform::foundation {

void fillRandomBytes(std::span<std::byte> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const std::size_t chunk = std::min<std::size_t>(out.size() - done, INT_MAX);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data() + done), static_cast<int>(chunk)) != 1) {
      throw std::runtime_error("the secure random generator failed");
    }
    done += chunk;
  }
}

Bytes randomBytes(std::size_t count) {
  Bytes bytes(count);
  fillRandomBytes(bytes);
  return bytes;
}

}  // namespace kivo::platform::foundation
