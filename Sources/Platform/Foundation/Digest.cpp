#include "Platform/Foundation/Digest.hpp"

#include <openssl/evp.h>

#include <stdexcept>
#include <string>

#include "Platform/Foundation/Encoding.hpp"
#include "Platform/Foundation/SharedLibrary.hpp"

namespace kivo::platform::foundation {

namespace {

// libcrypto is loaded when the first digest is asked for: most runs never compute one.
struct Crypto {
  decltype(&::EVP_Digest) digest;
  decltype(&::EVP_sha256) sha256;
};

const Crypto& crypto() {
  static const Crypto functions = [] {
    const SharedLibrary library("libcrypto.so.3");
    Crypto loaded{};
    library.bind(loaded.digest, "EVP_Digest");
    library.bind(loaded.sha256, "EVP_sha256");
    return loaded;
  }();
  return functions;
}

}  // namespace

SHA256Digest sha256(ByteView bytes) {
  const Crypto* functions = nullptr;
  try {
    functions = &crypto();
  } catch (const SharedLibraryError& error) {
    throw std::runtime_error(std::string("SHA-256 computation failed: ") + error.what());
  }
  SHA256Digest digest{};
  unsigned int length = 0;
  if (functions->digest(bytes.data(), bytes.size(), reinterpret_cast<unsigned char*>(digest.data()), &length,
                        functions->sha256(), nullptr) != 1 ||
      length != digest.size()) {
    throw std::runtime_error("SHA-256 computation failed");
  }
  return digest;
}

std::string sha256Hex(std::string_view text) { return hexEncode(sha256(asBytes(text))); }

}  // namespace kivo::platform::foundation
