#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KitKeychain/KeychainBackend.hpp"
#include "KitKeychain/KeychainStore.hpp"
#include "Platform/Async/SerialExecutor.hpp"
#include "Platform/Async/Task.hpp"
#include "Platform/Defaults/UserDefaults.hpp"
#include "Platform/Foundation/Date.hpp"

namespace kivo::kit_llm {

// The one place that reads, writes and deletes the API keys of the providers. A key is found by its
// storage key (a provider's `apiKeyStorageKey`, used as the keychain account) under the keychain
// service "com.vorlane.kivo.apikey". One read looks in up to three places, in order: the
// data-protection keychain, the login keychain and, when the service is not the default one, the
// older service "com.kit.llm.apikey" on the login keychain; a value found in an older place (or still
// in the user defaults under the storage key) is copied forward into the data-protection keychain.
// Values and misses are remembered in APIKeyMemoryCache for ten minutes. Key texts are trimmed of
// white space and line breaks on every save and read; a blank key means no key.
//
// Under a test run (the environment variable KIVO_TEST_RUN is "1") every service name gets the
// suffix ".xctest.<process id>", so a test never reads, overwrites or deletes a user's keys.
//
// Everything but `requireAPIKeyAsync` is synchronous and callable from any thread; work on one key
// is serialised by that key's lock, and it may block on the keychain (Platform/Keychain's deadline
// bounds each call) and on the waits between retries. Nothing here logs, and no key is ever
// written anywhere but the keychain.
class VendorAPIKeyTools {
 public:
  static constexpr std::string_view defaultServiceName = "com.vorlane.kivo.apikey";
  static constexpr std::string_view olderServiceName = "com.kit.llm.apikey";

  // Process-wide, initially "com.vorlane.kivo.apikey".
  static std::string baseServiceName();
  static void setBaseServiceName(std::string name);

  // True when the process runs under the test harness; computed once.
  static bool isTestRun();
  // The service to use now: the base name, or under a test run with the default base name
  // "com.vorlane.kivo.apikey.xctest.<pid>".
  static std::string serviceName();
  // The older service read as the third place: "com.kit.llm.apikey", under a test run
  // "com.kit.llm.apikey.xctest.<pid>".
  static std::string legacyServiceName();

  // The stores one read looks at, in order.
  static std::vector<kit_keychain::KeychainStore> readStores();

  // The stored key; the empty text when the storage key is absent or empty or no key is stored.
  static std::string apiKey(const std::optional<std::string>& storageKey);
  static bool hasAPIKey(const std::optional<std::string>& storageKey);
  // The stored key or nothing, without retries; on a keychain failure the cached value of any age.
  static std::optional<std::string> storedAPIKey(const std::string& storageKey);
  // The key, with retries. Throws VendorAPIError: missingAPIKey when there is none (or the storage
  // key is absent or empty), apiKeyAccessFailed with the keychain's error text when reading failed.
  static std::string requireAPIKey(const std::optional<std::string>& storageKey, const std::string& providerName);
  // `requireAPIKey` for a task that must not block its executor (the main actor): a fresh cache
  // entry answers at once, without leaving the executor; anything else reads the keychain on the
  // worker pool, where its calls and waits block only a worker thread, and the task resumes on its
  // own executor with the key or the error. Tasks that ask for one key while it is being read wait
  // for that read, suspended: one worker thread reads, however many ask.
  static platform::async::Task<std::string> requireAPIKeyAsync(std::optional<std::string> storageKey,
                                                               std::string providerName);

  // Readies the keychain for a read of the key that follows soon (KeychainBackend::prepare), unless
  // a fresh cache entry answers for the key and so nothing reads the keychain. Never fails: the
  // read meets a failure again.
  static void prepareKeychainRead(const std::string& storageKey) noexcept;

  // Stores the trimmed key (a blank key deletes it): in the data-protection keychain, or when that
  // fails in the login keychain, in which case a copy left in the data-protection keychain is
  // deleted so that it cannot shadow the new key. Throws VendorAPIKeyStorageError when the key
  // could not be stored (or the shadowing copy could not be deleted).
  static void saveAPIKey(const std::string& key, const std::string& storageKey);
  static void setAPIKey(const std::string& key, const std::string& storageKey) noexcept;
  // Removes the key from every place and from the cache; never fails.
  static void deleteAPIKey(const std::string& storageKey) noexcept;
  // `deleteAPIKey` for the main actor: from now on the key reads as missing (the cache answers so
  // until the removal is done, so a request cannot pick the old key up meanwhile), and the places
  // are cleared on the user key queue. Returns at once.
  static void deleteAPIKeyLater(const std::string& storageKey);

  // The queue of the key work a user starts from a view (the settings pages, the cards of the
  // conversation): one job at a time, in the order asked, on a worker thread. So that work never
  // holds up the main actor, keeps its order (a removal asked before a save runs before it), and a
  // keychain that does not answer ties up one worker thread however much of it waits.
  static const platform::async::SerialExecutorPtr& userKeyQueue();
  // Awaitable: `work` on the user key queue, resuming the awaiting task on its own executor with
  // its result or error.
  template <class F>
  static auto onUserKeyQueue(F work) {
    return platform::async::performOn(userKeyQueue(), std::move(work));
  }

  // The key through the cache: a fresh entry answers at once; otherwise the places are read (with
  // `retryOnMiss` up to three times, waiting 50 and 100 ms). When the reads fail or find nothing, a
  // cached value of any age is confirmed and returned; otherwise the first failure is thrown, or a
  // miss is recorded.
  static std::optional<std::string> cachedAPIKey(const std::string& storageKey, bool retryOnMiss);
  // One read of the places in order; the first non-blank value wins and is cached.
  static std::optional<std::string> readFromStores(const std::string& storageKey);

  // What the tools reach the outside world through. Every member left empty takes its default (the
  // system keychain, the standard user defaults, the thread's sleep, the current time).
  struct Environment {
    std::function<std::shared_ptr<kit_keychain::KeychainBackend>(bool useDataProtectionKeychain)> makeBackend;
    std::shared_ptr<platform::defaults::UserDefaults> userDefaults;
    kit_keychain::KeychainStore::Sleeper sleeper;
    std::function<platform::foundation::Date()> now;
  };
  // Puts an environment in place for its lifetime and the one before it back at its end, so scopes
  // nest (the inner one ends first). Tests use it; nothing else installs an environment.
  class [[nodiscard]] ScopedEnvironment {
   public:
    explicit ScopedEnvironment(Environment environment);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

   private:
    Environment previous_;
  };
};

}  // namespace kivo::kit_llm
