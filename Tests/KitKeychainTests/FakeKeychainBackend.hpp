/*
 * Stands in for the system keychain in tests: items live in a map keyed by service and account,
 * and tests script the failures. Calls made through the backend interface are logged before their
 * outcome is decided, so failed ones count too. The helpers for seeding and inspecting items
 * bypass both the log and the scripted failures. One mutex guards the methods, while the public
 * fields are set directly.
 */
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "KitKeychain/KeychainBackend.hpp"

namespace kivo::test {

// An in-memory keychain of one flavour with scripted failures. Reads answer from `scriptedReads`
// first, then from `readStatus` when set, then from the items. Writes and deletes fail with
// `writeStatus` / `deleteStatus` when set. Every call is logged.
class FakeKeychainBackend final : public kit_keychain::KeychainBackend {
 public:
  // Only reads carry a real interaction flag; the other operations log false, and "prepare" leaves
  // service and account empty.
  struct Call {
    std::string operation;  // "read", "write", "delete" or "prepare"
    std::string service;
    std::string account;
    bool allowInteraction = false;
  };

  kit_keychain::KeychainResult read(const std::string& service, const std::string& account,
                                    bool allowInteraction) override {
    std::lock_guard guard(mutex_);
    calls_.push_back({"read", service, account, allowInteraction});
    // A scripted answer is used up by one read, whatever item was asked for. `readStatus` in
    // contrast stays in force until the test resets it.
    if (!scriptedReads.empty()) {
      auto result = scriptedReads.front();
      scriptedReads.pop_front();
      return result;
    }
    if (readStatus) return {*readStatus, std::nullopt};
    auto found = items.find({service, account});
    if (found == items.end()) return {platform::keychain::errSecItemNotFound, std::nullopt};
    return {platform::keychain::errSecSuccess, found->second};
  }

  kit_keychain::KeychainResult write(platform::foundation::ByteView data, const std::string& service,
                                     const std::string& account) override {
    std::lock_guard guard(mutex_);
    calls_.push_back({"write", service, account, false});
    // A scripted failure returns before the map is touched, so the old item survives, as with a
    // real refused write.
    if (writeStatus) return {*writeStatus, std::nullopt};
    // Copies the bytes, so the caller's view need not outlive the call. An existing item is
    // overwritten.
    items[{service, account}] = platform::foundation::Bytes(data.begin(), data.end());
    return {};
  }

  kit_keychain::KeychainResult remove(const std::string& service, const std::string& account) override {
    std::lock_guard guard(mutex_);
    calls_.push_back({"delete", service, account, false});
    if (deleteStatus) return {*deleteStatus, std::nullopt};
    // The map erases one item or none, and none is reported as not found, so callers have to
    // decide whether that is an error.
    return {items.erase({service, account}) > 0 ? platform::keychain::errSecSuccess
                                                : platform::keychain::errSecItemNotFound,
            std::nullopt};
  }

  void prepare() override {
    std::lock_guard guard(mutex_);
    calls_.push_back({"prepare", {}, {}, false});
  }

  // Seeds an item without logging a call, so tests that count writes see only those of the code
  // under test.
  void put(const std::string& service, const std::string& account, const std::string& text) {
    std::lock_guard guard(mutex_);
    items[{service, account}] = platform::foundation::toBytes(text);
  }
  std::optional<std::string> value(const std::string& service, const std::string& account) {
    std::lock_guard guard(mutex_);
    auto found = items.find({service, account});
    if (found == items.end()) return std::nullopt;
    return platform::foundation::toString(found->second);
  }
  // Returns a copy taken under the lock, which the test can walk while further calls are logged.
  std::vector<Call> calls() {
    std::lock_guard guard(mutex_);
    return calls_;
  }
  std::size_t callCount(const std::string& operation) {
    std::lock_guard guard(mutex_);
    std::size_t count = 0;
    for (const auto& call : calls_) count += call.operation == operation ? 1 : 0;
    return count;
  }
  // Empties only the log; items and scripted answers stay.
  void clearCalls() {
    std::lock_guard guard(mutex_);
    calls_.clear();
  }

  // These public fields aren't covered by the lock when a test touches them directly, so change
  // them only while no other thread is calling the backend.
  std::map<std::pair<std::string, std::string>, platform::foundation::Bytes> items;
  std::deque<kit_keychain::KeychainResult> scriptedReads;
  std::optional<platform::keychain::OSStatus> readStatus;
  std::optional<platform::keychain::OSStatus> writeStatus;
  std::optional<platform::keychain::OSStatus> deleteStatus;

 private:
  std::mutex mutex_;
  std::vector<Call> calls_;
};

}  // namespace kivo::test
