#include "Platform/Foundation/Digest.hpp"

#include <openssl/evp.h>

#include <stdexcept>

#include "Platform/Foundation/Encoding.hpp"

namespace kivo::platform::foundation {

SHA256Digest sha256(ByteView bytes) {
  SHA256Digest digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), reinterpret_cast<unsigned char*>(digest.data()), &length, EVP_sha256(),
                 nullptr) != 1 ||
      length != digest.size()) {
    throw std::runtime_error("SHA-256 computation failed");
  }
  return digest;
}

std::string sha256Hex(std::string_view text) { return hexEncode(sha256(asBytes(text))); }

}  // namespace kivo::platform::foundation
