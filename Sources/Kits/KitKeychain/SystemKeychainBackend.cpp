/*
 * Runs keychain operations as closures on one serial queue and waits for each, so a result filled
 * in through a captured reference is complete before it is returned. Instances differ in their
 * flavour flag alone, which query turns into part of the item's key. Failures come back as
 * statuses; turning them into exceptions is left to the caller.
 */
#include "KitKeychain/SystemKeychainBackend.hpp"

#include "Platform/Async/SerialExecutor.hpp"
#include "Platform/Keychain/GenericPassword.hpp"

namespace kivo::kit_keychain {

namespace keychain = platform::keychain;

namespace {

// Made on first use, which the language makes thread-safe for a local static, and shared by the
// instance methods and the static ones. A queue per instance would let calls of two backends
// overlap.
const platform::async::SerialExecutorPtr& keychainQueue() {
  static const auto queue = platform::async::SerialExecutor::make("com.vorlane.kivo.keychain");
  return queue;
}

keychain::GenericPasswordQuery query(const std::string& service, const std::string& account, bool dataProtection) {
  return {service, account,
          dataProtection ? keychain::KeychainFlavour::dataProtection : keychain::KeychainFlavour::login};
}

}  // namespace

KeychainResult SystemKeychainBackend::read(const std::string& service, const std::string& account,
                                           bool allowInteraction) {
  KeychainResult result;
  keychainQueue()->dispatchSync([&] {
    auto copied = keychain::copyMatching(query(service, account, useDataProtectionKeychain), allowInteraction);
    result.status = copied.status;
    // Data is taken over on success only, so a failed read carries its status and nothing else.
    if (copied.status == keychain::errSecSuccess) result.data = std::move(copied.data);
  });
  return result;
}

KeychainResult SystemKeychainBackend::write(platform::foundation::ByteView data, const std::string& service,
                                            const std::string& account) {
  KeychainResult result;
  keychainQueue()->dispatchSync([&] {
    // Update and add share one closure, so no other call on this queue can come between them. As
    // two dispatches, another write could add the item after the update had missed it, and this
    // add would then meet an existing item.
    const auto item = query(service, account, useDataProtectionKeychain);
    result.status = keychain::updateItem(item, data);
    if (result.status == keychain::errSecItemNotFound) result.status = keychain::addItem(item, data);
  });
  return result;
}

KeychainResult SystemKeychainBackend::remove(const std::string& service, const std::string& account) {
  KeychainResult result;
  keychainQueue()->dispatchSync(
      [&] { result.status = keychain::deleteItem(query(service, account, useDataProtectionKeychain)); });
  return result;
}

void SystemKeychainBackend::prepare() {
  keychainQueue()->dispatchSync([] { keychain::prepareConnection(); });
}

keychain::OSStatus SystemKeychainBackend::hasServiceItems(const std::string& service) {
  // The starting value is a placeholder: the closure overwrites it before dispatchSync returns.
  keychain::OSStatus status = keychain::errSecSuccess;
  keychainQueue()->dispatchSync([&] { status = keychain::hasItems(service); });
  return status;
}

keychain::OSStatus SystemKeychainBackend::deleteServiceItems(const std::string& service) {
  keychain::OSStatus status = keychain::errSecSuccess;
  keychainQueue()->dispatchSync([&] { status = keychain::deleteItems(service); });
  return status;
}

}  // namespace kivo::kit_keychain
