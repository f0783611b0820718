/*
 * Turns a backend's raw results into text, nothing or a typed exception. A read passes through
 * KeychainStatus, which sorts the status into four kinds; keychainValue retries the transient kind
 * and settles the others, string adds trimming and the move out of the user defaults, and the try
 * variants turn exceptions into nothing. Writes and deletes make a single backend call, without
 * retries. The methods change no member, so the state they share is what the constructor set.
 */
#include "KitKeychain/KeychainStore.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

#include "KitKeychain/KeychainStatus.hpp"
#include "KitKeychain/SystemKeychainBackend.hpp"
#include "Platform/Unicode/UTF8.hpp"
#include "Platform/Unicode/Whitespace.hpp"

namespace kivo::kit_keychain {

namespace keychain = platform::keychain;
using platform::unicode::trimWhitespaceAndNewlines;

namespace {

// Counts calls, not retries: attempts 0 to 3 run, with a wait after each of the first three.
constexpr unsigned maxReadAttempts = 4;

void report(const KeychainStore::StatusObserver& onStatus, OSStatus status) {
  if (onStatus) onStatus(status);
}

}  // namespace

void KeychainStore::threadSleep(std::uint64_t nanoseconds) {
  // The argument is unsigned but a chrono count is signed, so larger values are capped at the
  // signed maximum. Cast directly, a saturated delay could become negative and not wait at all.
  const auto limit = static_cast<std::uint64_t>(std::numeric_limits<std::chrono::nanoseconds::rep>::max());
  std::this_thread::sleep_for(
      std::chrono::nanoseconds(static_cast<std::chrono::nanoseconds::rep>(std::min(nanoseconds, limit))));
}

// A null backend or an empty sleeper is replaced here, so the methods call both without a check.
// Null user defaults stay null, and string tests for that.
KeychainStore::KeychainStore(std::string service, bool useDataProtectionKeychain,
                             std::shared_ptr<KeychainBackend> backend,
                             std::shared_ptr<platform::defaults::UserDefaults> legacyUserDefaults, Sleeper sleeper)
    : service_(std::move(service)),
      backend_(backend ? std::move(backend) : std::make_shared<SystemKeychainBackend>(useDataProtectionKeychain)),
      legacyUserDefaults_(std::move(legacyUserDefaults)),
      sleeper_(sleeper ? std::move(sleeper) : Sleeper(threadSleep)) {}

KeychainStore& KeychainStore::shared() {
  static KeychainStore store("", false);
  return store;
}

std::uint64_t KeychainStore::retryDelayNanoseconds(unsigned attempt) noexcept {
  constexpr std::uint64_t base = 50ULL * 1'000'000ULL;
  constexpr std::uint64_t limit = std::numeric_limits<std::uint64_t>::max();
  // The first test must precede the shifts, because shifting a 64-bit value by 64 or more is
  // undefined. The second finds overflow without causing it: limit >> 38 is 67,108,863, so attempt
  // 38 still fits 50,000,000; limit >> 39 is 33,554,431, so attempt 39 saturates.
  if (attempt >= 64 || base > (limit >> attempt)) return limit;
  return base << attempt;
}

std::optional<std::string> KeychainStore::keychainValue(const std::string& account, bool allowInteraction,
                                                        const StatusObserver& onStatus) const {
  if (account.empty()) return std::nullopt;
  // The loop needs no end condition: a pass returns, throws, or waits and goes round again, and
  // the transient case bounds the rounds.
  for (unsigned attempt = 0;; ++attempt) {
    KeychainStatus status(backend_->read(service_, account, allowInteraction));
    switch (status.kind) {
      case KeychainStatus::Kind::transientFailure:
        // At attempt 3 the fourth call has failed, and 3 + 1 >= 4 ends the loop without a further
        // wait. The observer is told before the throw, so it also learns the status of a failed
        // read.
        if (attempt + 1 >= maxReadAttempts) {
          report(onStatus, status.status);
          throw KeychainStoreError::readFailed(status.status);
        }
        sleeper_(retryDelayNanoseconds(attempt));
        continue;
      case KeychainStatus::Kind::missing:
        report(onStatus, status.status);
        return std::nullopt;
      case KeychainStatus::Kind::found: {
        // The observer hears success before the bytes are checked, so invalidStringData can still
        // follow a reported status 0.
        report(onStatus, keychain::errSecSuccess);
        std::string text = platform::foundation::toString(status.data);
        if (!platform::unicode::isValidUTF8(text)) throw KeychainStoreError::invalidStringData();
        return text;
      }
      case KeychainStatus::Kind::unexpected:
        report(onStatus, status.status);
        if (status.status == keychain::errSecSuccess) throw KeychainStoreError::missingDataForSuccessfulRead();
        throw KeychainStoreError::readFailed(status.status);
    }
  }
}

std::optional<std::string> KeychainStore::string(const std::string& account, bool allowInteraction,
                                                 const StatusObserver& onStatus) const {
  if (account.empty()) return std::nullopt;
  // An exception from keychainValue passes straight through, so the defaults are consulted for a
  // missing or blank item but not after a failed read.
  if (auto value = keychainValue(account, allowInteraction, onStatus)) {
    std::string trimmed = trimWhitespaceAndNewlines(*value);
    if (!trimmed.empty()) return trimmed;
  }
  if (!legacyUserDefaults_) return std::nullopt;
  auto legacy = legacyUserDefaults_->stringForKey(account);
  if (!legacy) return std::nullopt;
  std::string trimmed = trimWhitespaceAndNewlines(*legacy);
  // A blank legacy value counts as nothing and stays in the defaults. Passing it on to set would
  // delete the keychain item.
  if (trimmed.empty()) return std::nullopt;
  set(trimmed, account);
  legacyUserDefaults_->removeObject(account);
  return trimmed;
}

std::optional<std::string> KeychainStore::tryKeychainValue(const std::string& account,
                                                           bool allowInteraction) const noexcept {
  try {
    return keychainValue(account, allowInteraction);
  } catch (...) {
    // Catches everything, since an exception leaving a noexcept function would terminate the
    // process.
    return std::nullopt;
  }
}

std::optional<std::string> KeychainStore::tryString(const std::string& account, bool allowInteraction) const noexcept {
  try {
    return string(account, allowInteraction);
  } catch (...) {
    return std::nullopt;
  }
}

void KeychainStore::set(const std::string& value, const std::string& account) const {
  if (account.empty()) return;
  const std::string trimmed = trimWhitespaceAndNewlines(value);
  if (trimmed.empty()) {
    removeValue(account);
    return;
  }
  const auto result = backend_->write(platform::foundation::asBytes(trimmed), service_, account);
  if (result.status != keychain::errSecSuccess) throw KeychainStoreError::writeFailed(result.status);
}

void KeychainStore::removeValue(const std::string& account) const {
  if (account.empty()) return;
  const auto result = backend_->remove(service_, account);
  if (result.status != keychain::errSecSuccess && result.status != keychain::errSecItemNotFound) {
    throw KeychainStoreError::deleteFailed(result.status);
  }
}

void KeychainStore::removeValueIgnoringStatus(const std::string& account) const noexcept {
  if (account.empty()) return;
  try {
    backend_->remove(service_, account);
  } catch (...) {
  }
}

}  // namespace kivo::kit_keychain
