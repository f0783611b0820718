#include "Platform/Keychain/SecStatus.hpp"

namespace kivo::platform::keychain {

std::optional<std::string> copyErrorMessageString(OSStatus status) {
  switch (status) {
    case errSecSuccess:
      return "No error.";
    case errSecIO:
      return "The Secret Service did not answer in time.";
    case errSecParam:
      return "One or more parameters passed to the keyring were not valid.";
    case errSecUserCanceled:
      return "The user canceled the operation.";
    case errSecInternalComponent:
      return "The Secret Service reported an unexpected failure.";
    case errSecNotAvailable:
      return "No keyring is available: no Secret Service answers on the D-Bus session bus.";
    case errSecAuthFailed:
      return "The keyring could not be unlocked.";
    case errSecDuplicateItem:
      return "The specified item already exists in the keyring.";
    case errSecItemNotFound:
      return "The specified item could not be found in the keyring.";
    case errSecNoDefaultKeychain:
      return "The Secret Service has no default keyring.";
    case errSecInteractionNotAllowed:
      return "User interaction is not allowed: the keyring is locked.";
    default:
      return std::nullopt;
  }
}

}  // namespace kivo::platform::keychain
