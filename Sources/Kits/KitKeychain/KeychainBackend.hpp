#pragma once

#include <string>

#include "KitKeychain/KeychainResult.hpp"

namespace kivo::kit_keychain {

// The three keychain operations a KeychainStore issues. They are synchronous and never throw: the
// caller interprets the status.
class KeychainBackend {
 public:
  virtual ~KeychainBackend() = default;

  virtual KeychainResult read(const std::string& service, const std::string& account, bool allowInteraction) = 0;
  virtual KeychainResult write(platform::foundation::ByteView data, const std::string& service,
                               const std::string& account) = 0;
  // The result carries no data.
  virtual KeychainResult remove(const std::string& service, const std::string& account) = 0;
  // Readies what the operations begin with, for one that follows soon; asks nothing of the
  // keychain and never fails (the operation meets a failure again). Nothing by default.
  virtual void prepare() {}
};

}  // namespace kivo::kit_keychain
