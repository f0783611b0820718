#include "KitKeychain/KeychainStatus.hpp"

namespace kivo::kit_keychain {

namespace keychain = platform::keychain;

bool KeychainStatus::isTransient(OSStatus status) noexcept {
  return status == keychain::errSecInteractionNotAllowed || status == -25297 || status == keychain::errSecNotAvailable;
}

KeychainStatus::KeychainStatus(const KeychainResult& result) : status(result.status) {
  if (result.status == keychain::errSecSuccess) {
    if (result.data) {
      kind = Kind::found;
      data = *result.data;
    } else {
      kind = Kind::unexpected;
    }
  } else if (isTransient(result.status)) {
    kind = Kind::transientFailure;
  } else if (result.status == keychain::errSecItemNotFound) {
    kind = Kind::missing;
  } else {
    kind = Kind::unexpected;
  }
}

}  // namespace kivo::kit_keychain
