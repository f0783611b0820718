#pragma once

#include "KitKeychain/KeychainResult.hpp"

namespace kivo::kit_keychain {

// The meaning of a read's result:
// - found: status 0 with data (carried in `data`);
// - transientFailure: a status worth retrying (-25308 interaction not allowed, -25297, -25291 not
//   available), carried in `status`;
// - missing: the item does not exist (-25300);
// - unexpected: any other status, including 0 without data (then `status` is 0).
struct KeychainStatus {
  enum class Kind { found, transientFailure, unexpected, missing };

  Kind kind = Kind::missing;
  OSStatus status = platform::keychain::errSecItemNotFound;
  platform::foundation::Bytes data;  // found only

  explicit KeychainStatus(const KeychainResult& result);

  static bool isTransient(OSStatus status) noexcept;

  friend bool operator==(const KeychainStatus&, const KeychainStatus&) = default;
};

}  // namespace kivo::kit_keychain
