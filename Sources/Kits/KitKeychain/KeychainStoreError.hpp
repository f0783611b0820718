#pragma once

#include <exception>
#include <string>

#include "KitKeychain/KeychainResult.hpp"

namespace kivo::kit_keychain {

// A failed keychain read, write or delete, or unusable item data. Two errors are equal when case
// and status are equal. what() is the readable description, for example
// "Keychain read failed (OSStatus -25308: User interaction is not allowed: the keyring is locked.)".
class KeychainStoreError : public std::exception {
 public:
  enum class Kind { readFailed, writeFailed, deleteFailed, missingDataForSuccessfulRead, invalidStringData };

  static KeychainStoreError readFailed(OSStatus status);
  static KeychainStoreError writeFailed(OSStatus status);
  static KeychainStoreError deleteFailed(OSStatus status);
  static KeychainStoreError missingDataForSuccessfulRead();
  static KeychainStoreError invalidStringData();

  Kind kind() const noexcept { return kind_; }
  // The carried status of the three failure cases; 0 for the others.
  OSStatus status() const noexcept { return status_; }
  const std::string& description() const noexcept { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

  // The keychain's text for a status: a fixed advice for -34018, otherwise the platform's message,
  // or "Unknown Keychain error".
  static std::string statusMessage(OSStatus status);

  friend bool operator==(const KeychainStoreError& a, const KeychainStoreError& b) noexcept {
    return a.kind_ == b.kind_ && a.status_ == b.status_;
  }

 private:
  KeychainStoreError(Kind kind, OSStatus status, std::string description)
      : kind_(kind), status_(status), description_(std::move(description)) {}

  Kind kind_;
  OSStatus status_;
  std::string description_;
};

}  // namespace kivo::kit_keychain
