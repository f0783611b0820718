/*
 * Finds, stores and removes provider keys across several keychain places, with the memory cache in
 * front. Reads pass from the cache to the key's lock, then to the stores in order, and a found
 * value goes back into the cache. Saves and deletions take the same lock, so they do not
 * interleave with a locked read of that key. Asynchronous reads of one key are merged, so one
 * worker does the blocking work and hands its result to the waiting tasks. Service name and
 * environment are process-wide state behind their own mutex, looked up afresh for each operation.
 */
#include "KitLLM/Keys/VendorAPIKeyTools.hpp"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "KitLLM/Keys/APIKeyMemoryCache.hpp"
#include "KitLLM/Service/VendorAPIError.hpp"
#include "Platform/Async/Continuation.hpp"
#include "Platform/Async/WorkerPool.hpp"
#include "Platform/Unicode/Whitespace.hpp"

namespace kivo::kit_llm {

using kit_keychain::KeychainStore;
using platform::foundation::Date;
using platform::unicode::trimWhitespaceAndNewlines;

namespace {

// Counts the first read too, so at most two waits lie between the reads.
constexpr unsigned readsWithRetry = 3;

struct Globals {
  std::mutex mutex;
  std::string baseServiceName{VendorAPIKeyTools::defaultServiceName};
  VendorAPIKeyTools::Environment environment;
};

Globals& globals() {
  static auto* instance = new Globals();
  return *instance;
}

// Returns a copy, so the functions in it run after the mutex is released and may themselves use
// these tools.
VendorAPIKeyTools::Environment environment() {
  auto& g = globals();
  std::lock_guard guard(g.mutex);
  return g.environment;
}

Date now() {
  auto env = environment();
  return env.now ? env.now() : Date::now();
}

void sleepFor(std::uint64_t nanoseconds) {
  auto env = environment();
  if (env.sleeper) {
    env.sleeper(nanoseconds);
  } else {
    KeychainStore::threadSleep(nanoseconds);
  }
}

// The process id keeps test processes that run at the same time out of each other's entries.
std::string testSuffix() { return ".xctest." + std::to_string(::getpid()); }

KeychainStore makeStore(std::string service, bool dataProtection) {
  auto env = environment();
  auto backend = env.makeBackend ? env.makeBackend(dataProtection) : nullptr;
  auto defaults = env.userDefaults ? env.userDefaults : platform::defaults::UserDefaults::standard();
  KeychainStore::Sleeper sleeper = env.sleeper ? env.sleeper : KeychainStore::Sleeper(KeychainStore::threadSleep);
  return KeychainStore(std::move(service), dataProtection, std::move(backend), std::move(defaults), std::move(sleeper));
}

// The separator keeps different pairs apart: service "a" with key "bc" and service "ab" with key
// "c" would otherwise share an entry. As the service is part of the key, entries made under
// another base name no longer match after a change.
std::string cacheKey(const std::string& storageKey) {
  std::string key = VendorAPIKeyTools::serviceName();
  key.push_back('\0');
  key += storageKey;
  return key;
}

// One lock per cache key, made on first use and kept for the process.
std::mutex& keyLock(const std::string& key) {
  static std::mutex tableLock;
  static auto* table = new std::unordered_map<std::string, std::unique_ptr<std::mutex>>();
  std::lock_guard guard(tableLock);
  // The mutex sits on the heap and its slot is never erased, so the returned reference stays valid
  // after `tableLock` is released and while the table grows.
  auto& slot = (*table)[key];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

// Callers hold the key's lock. A failure in one store is swallowed so that the remaining stores
// and the cache are still cleared.
void removeFromEveryStore(const std::string& storageKey, const std::string& key) {
  for (const auto& store : VendorAPIKeyTools::readStores()) {
    try {
      store.removeValue(storageKey);
    } catch (...) {
    }
  }
  APIKeyMemoryCache::shared().remove(key);
}

bool isPresent(const std::optional<std::string>& storageKey) { return storageKey && !storageKey->empty(); }

// The key a required read gives for what the cache or the stores answered.
std::string requiredKey(const std::optional<std::string>& value, const std::string& providerName) {
  // An absent value and a blank one both end as `missingAPIKey`.
  std::string trimmed = value ? trimWhitespaceAndNewlines(*value) : std::string();
  if (trimmed.empty()) throw VendorAPIError::missingAPIKey(providerName);
  return trimmed;
}

// Inside a catch handler: the error of a required read, as the provider's caller sees it.
[[noreturn]] void rethrowAsRequiredKeyError(const std::string& providerName) {
  // The bare `throw` raises the exception now being handled, to sort it by type; with none being
  // handled it would end the process. A VendorAPIError passes unchanged, so it is not wrapped a
  // second time.
  try {
    throw;
  } catch (const VendorAPIError&) {
    throw;
  } catch (const std::exception& error) {
    throw VendorAPIError::apiKeyAccessFailed(providerName, error.what());
  } catch (...) {
    throw VendorAPIError::apiKeyAccessFailed(providerName, "Unknown keyring error");
  }
}

// The read with retries of one key that the tasks asking for it at the same time wait for together:
// one of them reads on the worker pool, the others wait suspended, so they hold no worker thread
// (not even one blocked on the key's lock) while the keychain answers.
struct SharedRead {
  // This flag, the result and the waiting list are read and written under `SharedReads::lock`.
  bool finished = false;
  std::optional<std::string> value;
  std::exception_ptr error;
  std::vector<platform::async::Continuation<std::optional<std::string>>> waiting;
};

struct SharedReads {
  std::mutex lock;
  // An entry stays here only while its read is running; the tasks that joined keep the record
  // alive through their own pointers.
  std::unordered_map<std::string, std::shared_ptr<SharedRead>> running;  // by cache key
};

SharedReads& sharedReads() {
  static auto* reads = new SharedReads();
  return *reads;
}

// The first task to find no entry for the key becomes the reader, and later ones join its record.
// The storage key is taken by value because the coroutine uses it after suspending.
platform::async::Task<std::optional<std::string>> readSharedWithRetries(std::string storageKey) {
  const std::string key = cacheKey(storageKey);
  auto& reads = sharedReads();
  std::shared_ptr<SharedRead> read;
  bool reading = false;
  {
    std::lock_guard guard(reads.lock);
    auto& slot = reads.running[key];
    if (!slot) {
      slot = std::make_shared<SharedRead>();
      reading = true;
    }
    read = slot;
  }
  if (!reading) {
    auto join = [read, &reads](platform::async::Continuation<std::optional<std::string>> continuation) {
      std::lock_guard guard(reads.lock);
      // The reader may have finished between the lookup above and this point. Its waiting list has
      // then been emptied for good, so a continuation added now would never resume; the stored
      // result answers instead.
      if (!read->finished) {
        read->waiting.push_back(std::move(continuation));
      } else if (read->error) {
        continuation.resumeThrowing(read->error);
      } else {
        continuation.resume(read->value);
      }
    };
    co_return co_await platform::async::withContinuation<std::optional<std::string>>(std::move(join));
  }
  std::optional<std::string> value;
  std::exception_ptr error;
  // The error is caught rather than passed on at once, because the joined tasks must be woken with
  // it and the entry removed first.
  try {
    // Named before the co_await: GCC 12 destroys the captures of a lambda written inside a co_await
    // expression twice.
    auto blocking = [storageKey] { return VendorAPIKeyTools::cachedAPIKey(storageKey, true); };
    value = co_await platform::async::runBlocking(std::move(blocking), platform::async::WorkPriority::userInitiated);
  } catch (...) {
    error = std::current_exception();
  }
  std::vector<platform::async::Continuation<std::optional<std::string>>> waiting;
  {
    // Publishing the result, taking the list and removing the entry happen under one lock, so a
    // task either gets into the list in time, sees `finished`, or starts a new read.
    std::lock_guard guard(reads.lock);
    read->finished = true;
    read->value = value;
    read->error = error;
    waiting.swap(read->waiting);
    // Comparing the pointers makes sure that only this read's own entry is erased.
    if (auto found = reads.running.find(key); found != reads.running.end() && found->second == read) {
      reads.running.erase(found);
    }
  }
  // Resumed after the lock is released, so a woken task can start another shared read without
  // meeting a held lock.
  for (const auto& continuation : waiting) {
    if (error) {
      continuation.resumeThrowing(error);
    } else {
      continuation.resume(value);
    }
  }
  if (error) std::rethrow_exception(error);
  co_return value;
}

}  // namespace

std::string VendorAPIKeyTools::baseServiceName() {
  auto& g = globals();
  std::lock_guard guard(g.mutex);
  return g.baseServiceName;
}

void VendorAPIKeyTools::setBaseServiceName(std::string name) {
  auto& g = globals();
  std::lock_guard guard(g.mutex);
  g.baseServiceName = std::move(name);
}

VendorAPIKeyTools::ScopedEnvironment::ScopedEnvironment(Environment environment) {
  auto& g = globals();
  std::lock_guard guard(g.mutex);
  previous_ = std::exchange(g.environment, std::move(environment));
}

VendorAPIKeyTools::ScopedEnvironment::~ScopedEnvironment() {
  auto& g = globals();
  std::lock_guard guard(g.mutex);
  g.environment = std::move(previous_);
}

bool VendorAPIKeyTools::isTestRun() {
  static const bool flag = [] {
    // Only the exact text "1" counts; "true" or an empty value does not.
    const char* value = std::getenv("KIVO_TEST_RUN");
    return value != nullptr && std::strcmp(value, "1") == 0;
  }();
  return flag;
}

std::string VendorAPIKeyTools::serviceName() {
  std::string base = baseServiceName();
  if (isTestRun() && base == defaultServiceName) return base + testSuffix();
  return base;
}

std::string VendorAPIKeyTools::legacyServiceName() {
  std::string name(olderServiceName);
  return isTestRun() ? name + testSuffix() : name;
}

std::vector<KeychainStore> VendorAPIKeyTools::readStores() {
  const std::string service = serviceName();
  std::vector<KeychainStore> stores;
  stores.push_back(makeStore(service, true));
  stores.push_back(makeStore(service, false));
  // With the default name outside a test run there are two stores. In a test run the suffixed name
  // differs from both constants, so the suffixed older service is added as a third.
  if (service != olderServiceName && service != defaultServiceName)
    stores.push_back(makeStore(legacyServiceName(), false));
  return stores;
}

std::optional<std::string> VendorAPIKeyTools::readFromStores(const std::string& storageKey) {
  const auto stores = readStores();
  std::exception_ptr firstError;
  bool dataProtectionReadFailed = false;
  for (std::size_t index = 0; index < stores.size(); ++index) {
    std::optional<std::string> value;
    try {
      value = index == 0 ? stores[index].string(storageKey, false) : stores[index].keychainValue(storageKey, false);
    } catch (...) {
      // A failing store does not stop the search, since a later one may hold the key; the first
      // error matters only if none does.
      if (!firstError) firstError = std::current_exception();
      if (index == 0) dataProtectionReadFailed = true;
      continue;
    }
    if (!value) continue;
    std::string trimmed = trimWhitespaceAndNewlines(*value);
    if (trimmed.empty()) continue;
    // Cached before the copy forward, so a failing copy does not lose the value. This function
    // takes no key lock itself; `cachedAPIKey` holds it around the call.
    APIKeyMemoryCache::shared().store(cacheKey(storageKey), trimmed, now());
    // Copy an older place's value forward, but only when the data-protection keychain answered that
    // it has none: after a failed read it may hold a newer key, which the copy would overwrite.
    if (index > 0 && !dataProtectionReadFailed) {
      try {
        stores[0].set(trimmed, storageKey);
      } catch (...) {
      }
    }
    return trimmed;
  }
  // Returning nothing means that every store answered and none had a key. If one failed, the key's
  // absence is unproven, so the error is thrown and `cachedAPIKey` does not take it for a miss.
  if (firstError) std::rethrow_exception(firstError);
  return std::nullopt;
}

std::optional<std::string> VendorAPIKeyTools::cachedAPIKey(const std::string& storageKey, bool retryOnMiss) {
  const std::string key = cacheKey(storageKey);
  auto& cache = APIKeyMemoryCache::shared();
  // A fresh miss also answers here, with an absent value, so an unset key does not reach the
  // keychain each time.
  if (auto fresh = cache.freshEntry(key, now())) return fresh->value;

  std::lock_guard guard(keyLock(key));
  // Checked again because another thread may have read or saved the key while this one waited for
  // the lock; without it, each waiting thread would repeat the read.
  if (auto fresh = cache.freshEntry(key, now())) return fresh->value;

  std::exception_ptr firstError;
  const unsigned reads = retryOnMiss ? readsWithRetry : 1;
  for (unsigned attempt = 0; attempt < reads; ++attempt) {
    // Attempt 0 starts at once, attempt 1 waits for delay 0 (50 ms) and attempt 2 for delay 1 (100
    // ms). Without `retryOnMiss` there is one read and no wait.
    if (attempt > 0) sleepFor(KeychainStore::retryDelayNanoseconds(attempt - 1));
    try {
      if (auto value = readFromStores(storageKey)) return value;
    } catch (...) {
      if (!firstError) firstError = std::current_exception();
    }
  }
  // `entry` ignores age, so a known key outlives a keychain that fails or finds nothing. Storing
  // it again restarts its ten minutes, and until they pass reads do not try the keychain.
  if (auto last = cache.entry(key); last && last->value) {
    cache.store(key, *last->value, now());
    return last->value;
  }
  // Thrown before a miss can be recorded: otherwise one keychain failure would make the key read
  // as missing for ten minutes.
  if (firstError) std::rethrow_exception(firstError);
  cache.recordMiss(key, now());
  return std::nullopt;
}

std::optional<std::string> VendorAPIKeyTools::storedAPIKey(const std::string& storageKey) {
  try {
    return cachedAPIKey(storageKey, false);
  } catch (...) {
    // No entry and a recorded miss both come back as nothing.
    auto last = APIKeyMemoryCache::shared().entry(cacheKey(storageKey));
    return last ? last->value : std::nullopt;
  }
}

std::string VendorAPIKeyTools::apiKey(const std::optional<std::string>& storageKey) {
  if (!isPresent(storageKey)) return {};
  return storedAPIKey(*storageKey).value_or("");
}

bool VendorAPIKeyTools::hasAPIKey(const std::optional<std::string>& storageKey) {
  if (!isPresent(storageKey)) return false;
  auto key = storedAPIKey(*storageKey);
  return key && !key->empty();
}

std::string VendorAPIKeyTools::requireAPIKey(const std::optional<std::string>& storageKey,
                                             const std::string& providerName) {
  if (!isPresent(storageKey)) throw VendorAPIError::missingAPIKey(providerName);
  std::optional<std::string> value;
  try {
    value = cachedAPIKey(*storageKey, true);
  } catch (...) {
    rethrowAsRequiredKeyError(providerName);
  }
  return requiredKey(value, providerName);
}

platform::async::Task<std::string> VendorAPIKeyTools::requireAPIKeyAsync(std::optional<std::string> storageKey,
                                                                         std::string providerName) {
  // Thrown inside the coroutine, so the error reaches the caller when it awaits the task.
  if (!isPresent(storageKey)) throw VendorAPIError::missingAPIKey(providerName);
  // A fresh recorded miss ends here too, as `missingAPIKey`, without starting a read.
  if (auto fresh = APIKeyMemoryCache::shared().freshEntry(cacheKey(*storageKey), now())) {
    co_return requiredKey(fresh->value, providerName);
  }
  std::optional<std::string> value;
  try {
    auto reading = readSharedWithRetries(*storageKey);
    value = co_await std::move(reading);
  } catch (...) {
    rethrowAsRequiredKeyError(providerName);
  }
  co_return requiredKey(value, providerName);
}

void VendorAPIKeyTools::prepareKeychainRead(const std::string& storageKey) noexcept {
  if (storageKey.empty()) return;
  try {
    if (APIKeyMemoryCache::shared().freshEntry(cacheKey(storageKey), now())) return;
    // The stores of one read share one keychain.
    readStores().front().backend()->prepare();
  } catch (...) {
  }
}

void VendorAPIKeyTools::saveAPIKey(const std::string& apiKey, const std::string& storageKey) {
  const std::string trimmed = trimWhitespaceAndNewlines(apiKey);
  const std::string key = cacheKey(storageKey);
  // Held until the cache is updated, so a locked read of this key cannot put the old value back
  // over the new one.
  std::lock_guard guard(keyLock(key));
  if (trimmed.empty()) {
    removeFromEveryStore(storageKey, key);
    return;
  }
  const std::string service = serviceName();
  const KeychainStore dataProtection = makeStore(service, true);
  try {
    dataProtection.set(trimmed, storageKey);
  } catch (...) {
    // A failure of either step, the login keychain write or the removal, is reported as
    // `writeFailed`. The cache is updated only after success, so its entry then stays as it was.
    try {
      makeStore(service, false).set(trimmed, storageKey);
      // Reads look at the data-protection keychain first: an older key there would win over the new
      // one as soon as the cache entry expires.
      dataProtection.removeValue(storageKey);
    } catch (...) {
      throw VendorAPIKeyStorageError::writeFailed();
    }
  }
  APIKeyMemoryCache::shared().store(key, trimmed, now());
}

void VendorAPIKeyTools::setAPIKey(const std::string& apiKey, const std::string& storageKey) noexcept {
  try {
    saveAPIKey(apiKey, storageKey);
  } catch (...) {
  }
}

void VendorAPIKeyTools::deleteAPIKey(const std::string& storageKey) noexcept {
  try {
    const std::string key = cacheKey(storageKey);
    // Building the key and taking the lock can throw as well, so both sit inside the `try` of this
    // `noexcept` function.
    std::lock_guard guard(keyLock(key));
    removeFromEveryStore(storageKey, key);
  } catch (...) {
  }
}

void VendorAPIKeyTools::deleteAPIKeyLater(const std::string& storageKey) {
  // Recorded before the job is posted, so the miss does not depend on when the queue gets to it.
  // The key's lock is not taken, since a keychain read could hold it for long.
  APIKeyMemoryCache::shared().recordMiss(cacheKey(storageKey), now());
  // The storage key is captured by value because the job can run after this call has returned.
  userKeyQueue()->post([storageKey] { deleteAPIKey(storageKey); });
}

const platform::async::SerialExecutorPtr& VendorAPIKeyTools::userKeyQueue() {
  static const auto queue =
      platform::async::SerialExecutor::make("com.vorlane.kivo.apikey.user", platform::async::WorkPriority::userInitiated);
  return queue;
}

}  // namespace kivo::kit_llm
