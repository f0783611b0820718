/*
 * Builds the exceptions for failed keychain access. Each factory fixes the kind and status and
 * composes the description at once, so what() can later return it without building a string. The
 * three failures that carry a status share failureText, which adds the number and the text from
 * statusMessage.
 */
#include "KitKeychain/KeychainStoreError.hpp"

#include "Platform/Keychain/SecStatus.hpp"

namespace kivo::kit_keychain {

namespace {

// With "write" and -25291 the text starts "Keyring write failed (status -25291: ", followed by the
// status message and a closing bracket.
std::string failureText(const char* operation, OSStatus status) {
  return std::string("Keyring ") + operation + " failed (status " + std::to_string(status) + ": " +
         KeychainStoreError::statusMessage(status) + ")";
}

}  // namespace

std::string KeychainStoreError::statusMessage(OSStatus status) {
  // Tested before the platform lookup, so this status gets the advice whatever message the
  // platform has for it.
  if (status == platform::keychain::errSecMissingEntitlement) {
    return "errSecMissingEntitlement: the app is missing a required Keychain entitlement or its code signature "
           "changed; restarting the app usually fixes it";
  }
  return platform::keychain::copyErrorMessageString(status).value_or("Unknown keyring error");
}

KeychainStoreError KeychainStoreError::readFailed(OSStatus status) {
  return {Kind::readFailed, status, failureText("read", status)};
}

KeychainStoreError KeychainStoreError::writeFailed(OSStatus status) {
  return {Kind::writeFailed, status, failureText("write", status)};
}

KeychainStoreError KeychainStoreError::deleteFailed(OSStatus status) {
  return {Kind::deleteFailed, status, failureText("delete", status)};
}

KeychainStoreError KeychainStoreError::missingDataForSuccessfulRead() {
  return {Kind::missingDataForSuccessfulRead, 0, "The keyring reported a successful read without returning item data"};
}

KeychainStoreError KeychainStoreError::invalidStringData() {
  return {Kind::invalidStringData, 0, "The keyring item contains invalid UTF-8 data"};
}

}  // namespace kivo::kit_keychain
