#pragma once

#include <optional>

#include "Platform/Foundation/Bytes.hpp"
#include "Platform/Keychain/SecStatus.hpp"

namespace kivo::kit_keychain {

using platform::keychain::OSStatus;

// What one backend operation returns: the keychain's status (0 is success) and the item's bytes,
// absent when there are none.
struct KeychainResult {
  OSStatus status = platform::keychain::errSecSuccess;
  std::optional<platform::foundation::Bytes> data;

  friend bool operator==(const KeychainResult&, const KeychainResult&) = default;
};

}  // namespace kivo::kit_keychain
