#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "KitKeychain/KeychainBackend.hpp"
#include "KitKeychain/KeychainStoreError.hpp"
#include "Platform/Defaults/UserDefaults.hpp"

namespace kivo::kit_keychain {

// Text secrets under one keychain service: a backend with trimming, bounded retries of transient
// read statuses, typed errors (KeychainStoreError) and a one-time move of values that earlier
// versions kept in the user defaults. Immutable once made; cheap to make per call. It has no lock:
// callers that need read-modify-write consistency per account serialise themselves.
//
// Values are stored as their UTF-8 bytes. An empty account is never looked up: reads give nothing,
// writes and deletes do nothing.
class KeychainStore {
 public:
  // Blocks the calling thread for a number of nanoseconds; used between read retries.
  using Sleeper = std::function<void(std::uint64_t nanoseconds)>;
  // Receives the final status of a read, once.
  using StatusObserver = std::function<void(OSStatus)>;

  static void threadSleep(std::uint64_t nanoseconds);

  // Without `backend` the store uses a SystemKeychainBackend of the given flavour; with one the
  // flag is ignored. `legacyUserDefaults` may be null (no legacy values then).
  explicit KeychainStore(std::string service, bool useDataProtectionKeychain = true,
                         std::shared_ptr<KeychainBackend> backend = nullptr,
                         std::shared_ptr<platform::defaults::UserDefaults> legacyUserDefaults =
                             platform::defaults::UserDefaults::standard(),
                         Sleeper sleeper = threadSleep);

  // A process-wide store with an empty service name on the login keychain.
  static KeychainStore& shared();

  const std::string& service() const noexcept { return service_; }
  const std::shared_ptr<KeychainBackend>& backend() const noexcept { return backend_; }
  const std::shared_ptr<platform::defaults::UserDefaults>& legacyUserDefaults() const noexcept {
    return legacyUserDefaults_;
  }

  // The keychain's text for `account`, unchanged (not trimmed); nothing when the item is missing.
  // Transient statuses are retried up to four calls in all, waiting 50, 100 and 200 ms between them;
  // then, and for any other failure at once, throws readFailed. Status 0 without data throws
  // missingDataForSuccessfulRead, bytes that are not UTF-8 invalidStringData.
  std::optional<std::string> keychainValue(const std::string& account, bool allowInteraction,
                                           const StatusObserver& onStatus = {}) const;
  std::optional<std::string> keychainValue(const std::string& account) const { return keychainValue(account, true); }

  // The keychain's text, trimmed of white space and line breaks. When the keychain holds nothing
  // (or only blanks), a value the user defaults still hold under the account is moved into the
  // keychain: written first, and removed from the defaults only once the write succeeded (a failed
  // write throws and leaves the defaults value for the next read).
  std::optional<std::string> string(const std::string& account, bool allowInteraction,
                                    const StatusObserver& onStatus = {}) const;
  std::optional<std::string> string(const std::string& account) const { return string(account, true); }

  // The reads with nothing for any error.
  std::optional<std::string> tryKeychainValue(const std::string& account, bool allowInteraction = true) const noexcept;
  std::optional<std::string> tryString(const std::string& account, bool allowInteraction = true) const noexcept;

  // Stores the trimmed value; a blank value deletes the item instead. Throws writeFailed (or, for
  // the delete, deleteFailed).
  void set(const std::string& value, const std::string& account) const;

  // Deletes the item; a missing item is success. Throws deleteFailed.
  void removeValue(const std::string& account) const;
  void removeValueIgnoringStatus(const std::string& account) const noexcept;

  // 2^attempt × 50 ms in nanoseconds (attempt 0: 50 ms, 1: 100 ms, 2: 200 ms), saturating at the
  // largest value instead of overflowing.
  static std::uint64_t retryDelayNanoseconds(unsigned attempt) noexcept;

 private:
  std::string service_;
  std::shared_ptr<KeychainBackend> backend_;
  std::shared_ptr<platform::defaults::UserDefaults> legacyUserDefaults_;
  Sleeper sleeper_;
};

}  // namespace kivo::kit_keychain
