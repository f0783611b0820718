#pragma once

#include <string>

#include "KitKeychain/KeychainBackend.hpp"
#include "Platform/Keychain/SecStatus.hpp"

namespace kivo::kit_keychain {

// The keychain itself, as generic-password items of the Secret Service (Platform/Keychain).
// `useDataProtectionKeychain` chooses the data-protection keychain (true) or the login keychain
// (false), two separate places for the same service and account.
//
// Every call of every instance runs on one process-wide serial queue, "com.vorlane.kivo.keychain",
// so keychain calls of the process never overlap; the calling thread blocks until its call is done,
// at most for about the call deadline (a few seconds), after which the call fails with errSecIO.
//
// - read: the item's bytes; a locked keyring gives errSecInteractionNotAllowed unless
//   `allowInteraction` lets the desktop prompt for unlocking.
// - write: updates the item in place; when it does not exist (errSecItemNotFound) adds it, and
//   returns the add's status. Any other update failure is returned without trying an add.
// - remove: deletes the item.
// - prepare: loads the libraries and connects to the session bus (Platform/Keychain's
//   prepareConnection), on the same queue.
// - hasServiceItems, deleteServiceItems: Platform/Keychain's service-wide hasItems and deleteItems
//   (every item of the service, whatever its account and flavour), on the same queue.
struct SystemKeychainBackend final : KeychainBackend {
  bool useDataProtectionKeychain = true;

  SystemKeychainBackend() = default;
  explicit SystemKeychainBackend(bool useDataProtection) : useDataProtectionKeychain(useDataProtection) {}

  KeychainResult read(const std::string& service, const std::string& account, bool allowInteraction) override;
  KeychainResult write(platform::foundation::ByteView data, const std::string& service,
                       const std::string& account) override;
  KeychainResult remove(const std::string& service, const std::string& account) override;
  void prepare() override;

  static platform::keychain::OSStatus hasServiceItems(const std::string& service);
  static platform::keychain::OSStatus deleteServiceItems(const std::string& service);
};

}  // namespace kivo::kit_keychain
