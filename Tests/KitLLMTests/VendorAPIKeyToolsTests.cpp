/*
 * Checks how vendor API keys are saved, looked up, cached, copied forward and deleted, with fake
 * keychains in place of the system one. The fixture installs a scoped environment that routes the
 * choice of backend, the defaults, sleeping and the time to objects the test owns, so a test moves
 * the clock by hand and counts keychain calls. A typical case seeds a store or makes it fail with
 * a status code, calls a tool, then looks at the stores, the recorded calls and the waits. The
 * last two cases spawn asynchronous lookups, the first of them against a keychain whose reads are
 * held back until a second thread has probed the worker pool.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "KitKeychain/SystemKeychainBackend.hpp"
#include "KitKeychainTests/FakeKeychainBackend.hpp"
#include "KitLLM/Keys/APIKeyMemoryCache.hpp"
#include "KitLLM/Keys/VendorAPIKeyTools.hpp"
#include "KitLLM/Service/VendorAPIError.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Async/WorkerPool.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::kit_llm {
namespace {

using platform::defaults::UserDefaults;
using platform::foundation::Date;
using test::FakeKeychainBackend;
namespace sec = platform::keychain;

// Waits are recorded in nanoseconds, so 50 * ms stands for 50'000'000.
constexpr std::uint64_t ms = 1'000'000;

// The tools over two fake keychain flavours, a private defaults domain, a manual clock and a sleeper
// that only records. Each test uses storage keys of its own, as the memory cache lives for the process.
class VendorAPIKeyToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The callbacks capture this and read the members when they are called, so a later change of
    // clock takes effect on the next lookup without a new environment.
    environment.emplace(VendorAPIKeyTools::Environment{
        [this](bool dataProtection) -> std::shared_ptr<kit_keychain::KeychainBackend> {
          return dataProtection ? dataProtection_ : login_;
        },
        defaults,
        [this](std::uint64_t ns) { waits.push_back(ns); },
        [this] { return clock; },
    });
  }

  // The counter is shared by all tests of the process, so two calls with the same name still
  // differ, for example "..._Fallback4" and "..._Fallback9".
  std::string uniqueKey(const std::string& name) {
    static std::atomic<int> counter{0};
    return "Halverd_ApiKey_" + name + std::to_string(counter++);
  }
  // Counts calls of each kind on both flavours, so zero means that the keychain was left alone
  // altogether, not just that nothing was read.
  std::size_t keychainCalls() { return dataProtection_->calls().size() + login_->calls().size(); }
  // Also forgets the recorded waits, so that what follows is judged on its own.
  void clearCalls() {
    dataProtection_->clearCalls();
    login_->clearCalls();
    waits.clear();
  }

  std::shared_ptr<FakeKeychainBackend> dataProtection_ = std::make_shared<FakeKeychainBackend>();
  std::shared_ptr<FakeKeychainBackend> login_ = std::make_shared<FakeKeychainBackend>();
  // References to the fakes for shorter test code. They must stay below the two pointers, as
  // members are initialised in the order of their declaration.
  FakeKeychainBackend& dataProtection = *dataProtection_;
  FakeKeychainBackend& login = *login_;
  std::shared_ptr<UserDefaults> defaults =
      std::make_shared<UserDefaults>("com.vorlane.kivo.tests", test::makeTempDirectory("defaults") / "d.plist");
  std::vector<std::uint64_t> waits;
  Date clock = Date::fromTimeIntervalSinceReferenceDate(800'000'000);
  const std::string service = VendorAPIKeyTools::serviceName();
  const std::string legacy = VendorAPIKeyTools::legacyServiceName();
  // Declared last so that it is destroyed first: its callbacks use the members above, which must
  // still exist while the environment is installed.
  std::optional<VendorAPIKeyTools::ScopedEnvironment> environment;
};

TEST_F(VendorAPIKeyToolsTest, TestRunsUseServiceNamesOfTheirOwn) {
  const std::string pid = std::to_string(::getpid());
  EXPECT_TRUE(VendorAPIKeyTools::isTestRun());
  EXPECT_EQ(VendorAPIKeyTools::baseServiceName(), "com.vorlane.kivo.apikey");
  EXPECT_EQ(service, "com.vorlane.kivo.apikey.xctest." + pid);
  EXPECT_EQ(legacy, "com.kit.llm.apikey.xctest." + pid);

  // The order of the stores is the order of lookup: the data protection keychain, then the login
  // keychain under the same service, then the older service.
  auto stores = VendorAPIKeyTools::readStores();
  ASSERT_EQ(stores.size(), 3u);
  EXPECT_EQ(stores[0].service(), service);
  EXPECT_EQ(stores[1].service(), service);
  EXPECT_EQ(stores[2].service(), legacy);
  EXPECT_EQ(stores[0].backend(), dataProtection_);
  EXPECT_EQ(stores[1].backend(), login_);

  // A custom base name is used as it stands, without the test suffix and process id that the
  // default one gets.
  VendorAPIKeyTools::setBaseServiceName("com.vorlane.kivo.apikey.custom");
  EXPECT_EQ(VendorAPIKeyTools::serviceName(), "com.vorlane.kivo.apikey.custom");
  // With the older service's own base name set, there is no third store to look in.
  VendorAPIKeyTools::setBaseServiceName("com.kit.llm.apikey");
  EXPECT_EQ(VendorAPIKeyTools::readStores().size(), 2u);
  // The base name is not part of the scoped environment, so it has to be put back by hand or later
  // tests would run under the wrong service.
  VendorAPIKeyTools::setBaseServiceName(std::string(VendorAPIKeyTools::defaultServiceName));
}

TEST_F(VendorAPIKeyToolsTest, AScopedEnvironmentPutsTheOneBeforeItBack) {
  // Asks for the first store's backend without reading from it, which keeps the system keychain
  // untouched in the last step as well.
  const auto firstBackend = [] { return VendorAPIKeyTools::readStores()[0].backend(); };
  const auto other = std::make_shared<FakeKeychainBackend>();
  {
    // The inner environment covers the fixture's until the block ends. Only the backend matters
    // here, so the defaults, sleeper and clock are left null.
    const VendorAPIKeyTools::ScopedEnvironment inner(
        {[other](bool) -> std::shared_ptr<kit_keychain::KeychainBackend> { return other; }, nullptr, nullptr, nullptr});
    EXPECT_EQ(firstBackend(), other);
  }
  EXPECT_EQ(firstBackend(), dataProtection_);
  // With the fixture's environment gone too, the tools go back to the system keychain.
  environment.reset();
  EXPECT_NE(std::dynamic_pointer_cast<kit_keychain::SystemKeychainBackend>(firstBackend()), nullptr);
}

TEST_F(VendorAPIKeyToolsTest, AbsentOrEmptyStorageKeyNeverTouchesTheKeychain) {
  for (const auto& key : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
    EXPECT_EQ(VendorAPIKeyTools::apiKey(key), "");
    EXPECT_FALSE(VendorAPIKeyTools::hasAPIKey(key));
    // prepareKeychainRead takes a plain string, so the absent key is passed as an empty one.
    VendorAPIKeyTools::prepareKeychainRead(key.value_or(""));
    try {
      VendorAPIKeyTools::requireAPIKey(key, "Halverd");
      ADD_FAILURE() << "no error";
    } catch (const VendorAPIError& error) {
      EXPECT_EQ(error, VendorAPIError::missingAPIKey("Halverd"));
    }
  }
  EXPECT_EQ(keychainCalls(), 0u);
}

TEST_F(VendorAPIKeyToolsTest, SavedKeyIsTrimmedCachedForTenMinutesAndThenReadAgain) {
  const auto key = uniqueKey("Cache");
  VendorAPIKeyTools::saveAPIKey("  sk-123 \n", key);
  EXPECT_EQ(dataProtection.value(service, key), "sk-123");
  clearCalls();

  // 599 s is just inside the ten minutes, so both answers come from the cache.
  clock += 599;
  EXPECT_EQ(VendorAPIKeyTools::apiKey(key), "sk-123");
  EXPECT_TRUE(VendorAPIKeyTools::hasAPIKey(key));
  EXPECT_EQ(keychainCalls(), 0u);

  clock += 2;  // 601 s after the save; answers from the cache did not renew it
  // Written straight into the fake, behind the tools' back, so the cache cannot know of it. Only a
  // real read can return "sk-rotated".
  dataProtection.put(service, key, "sk-rotated");
  EXPECT_EQ(VendorAPIKeyTools::apiKey(key), "sk-rotated");
  EXPECT_EQ(dataProtection.callCount("read"), 1u);
}

// The keychain is readied for a read that will reach it, and only then: readying reads nothing,
// and a key the cache answers for readies nothing until its entry is stale.
TEST_F(VendorAPIKeyToolsTest, TheKeychainIsReadiedOnlyForAReadThatReachesIt) {
  const auto key = uniqueKey("Ready");
  dataProtection.put(service, key, "sk-ready");
  VendorAPIKeyTools::prepareKeychainRead(key);
  EXPECT_EQ(dataProtection.callCount("prepare"), 1u);
  EXPECT_EQ(dataProtection.callCount("read"), 0u);
  // This read fills the cache, which is why the next call to ready the keychain makes no call at
  // all.
  EXPECT_EQ(VendorAPIKeyTools::requireAPIKey(key, "Halverd"), "sk-ready");
  clearCalls();

  VendorAPIKeyTools::prepareKeychainRead(key);
  EXPECT_EQ(keychainCalls(), 0u);
  // 601 s is past the 600 s an entry lasts, so the next lookup would reach the keychain again.
  clock += 601;
  VendorAPIKeyTools::prepareKeychainRead(key);
  EXPECT_EQ(dataProtection.callCount("prepare"), 1u);
}

TEST_F(VendorAPIKeyToolsTest, AMissIsRememberedUntilASave) {
  const auto key = uniqueKey("Miss");
  // A plain lookup goes through each store once and does not retry, hence no waits below.
  EXPECT_EQ(VendorAPIKeyTools::storedAPIKey(key), std::nullopt);
  EXPECT_EQ(dataProtection.callCount("read"), 1u);
  EXPECT_EQ(login.callCount("read"), 2u);  // the login keychain and the older service
  EXPECT_TRUE(waits.empty());
  clearCalls();

  // The miss is still fresh after 300 s. Even the required lookup, which would otherwise retry,
  // fails from the cache without a keychain call.
  clock += 300;
  EXPECT_FALSE(VendorAPIKeyTools::hasAPIKey(key));
  EXPECT_THROW(VendorAPIKeyTools::requireAPIKey(key, "Halverd"), VendorAPIError);
  EXPECT_EQ(keychainCalls(), 0u);

  // The save replaces the remembered miss; otherwise the key would seem absent until the ten
  // minutes were over.
  VendorAPIKeyTools::saveAPIKey("sk-now", key);
  EXPECT_EQ(VendorAPIKeyTools::requireAPIKey(key, "Halverd"), "sk-now");
}

TEST_F(VendorAPIKeyToolsTest, RequiredKeyRetriesTwiceThenRecordsTheMiss) {
  const auto key = uniqueKey("Required");
  try {
    VendorAPIKeyTools::requireAPIKey(key, "Halverd");
    ADD_FAILURE() << "no error";
  } catch (const VendorAPIError& error) {
    EXPECT_EQ(error, VendorAPIError::missingAPIKey("Halverd"));
  }
  // Three passes over the stores in all: the first, one after 50 ms and one after a further 100
  // ms. The sleeper only records, so the test does not really wait.
  EXPECT_EQ(dataProtection.callCount("read"), 3u);
  EXPECT_EQ(waits, (std::vector<std::uint64_t>{50 * ms, 100 * ms}));
  clearCalls();
  // The miss was recorded after the last retry, so a second call fails at once and costs no
  // further reads or waits.
  EXPECT_THROW(VendorAPIKeyTools::requireAPIKey(key, "Halverd"), VendorAPIError);
  EXPECT_EQ(keychainCalls(), 0u);
}

TEST_F(VendorAPIKeyToolsTest, OlderPlacesAreCopiedForward) {
  const auto fromLogin = uniqueKey("Login");
  // Stored with blanks around it: the lookup trims the value before it returns it and before it
  // copies it forward.
  login.put(service, fromLogin, " sk-login ");
  EXPECT_EQ(VendorAPIKeyTools::apiKey(fromLogin), "sk-login");
  EXPECT_EQ(dataProtection.value(service, fromLogin), "sk-login");
  EXPECT_EQ(login.value(service, fromLogin), " sk-login ");  // the older copy stays

  const auto fromLegacy = uniqueKey("Legacy");
  login.put(legacy, fromLegacy, "sk-legacy");
  EXPECT_EQ(VendorAPIKeyTools::apiKey(fromLegacy), "sk-legacy");
  EXPECT_EQ(dataProtection.value(service, fromLegacy), "sk-legacy");

  const auto fromDefaults = uniqueKey("Defaults");
  // Unlike the login copy above, a value found in the defaults is removed once the keychain holds
  // it.
  defaults->set(fromDefaults, "  sk-defaults ");
  EXPECT_EQ(VendorAPIKeyTools::apiKey(fromDefaults), "sk-defaults");
  EXPECT_EQ(dataProtection.value(service, fromDefaults), "sk-defaults");
  EXPECT_EQ(defaults->objectForKey(fromDefaults), std::nullopt);
}

TEST_F(VendorAPIKeyToolsTest, DefaultsValueStaysWhenTheKeychainRefusesIt) {
  const auto key = uniqueKey("Refused");
  defaults->set(key, "sk-defaults");
  // The copy into the keychain fails, so the entry in the defaults must stay: it is the only copy,
  // and removing it would lose the key. The lookup itself reports no key.
  dataProtection.writeStatus = sec::errSecInteractionNotAllowed;
  EXPECT_EQ(VendorAPIKeyTools::storedAPIKey(key), std::nullopt);
  EXPECT_EQ(defaults->stringForKey(key), "sk-defaults");
}

TEST_F(VendorAPIKeyToolsTest, AStaleOlderCopyNeverOverwritesAnUnreadableNewerKey) {
  const auto key = uniqueKey("Stale");
  dataProtection.put(service, key, "sk-new");
  login.put(service, key, "sk-old");
  // The read fails, which is different from finding nothing: a newer key may be there. The login
  // copy is returned but not copied forward, since that would replace "sk-new" with "sk-old".
  dataProtection.readStatus = sec::errSecAuthFailed;
  EXPECT_EQ(VendorAPIKeyTools::storedAPIKey(key), "sk-old");
  EXPECT_EQ(dataProtection.callCount("write"), 0u);
  EXPECT_EQ(dataProtection.value(service, key), "sk-new");
}

TEST_F(VendorAPIKeyToolsTest, ReadFailuresFallBackToTheLastKnownValue) {
  const auto key = uniqueKey("Fallback");
  VendorAPIKeyTools::saveAPIKey("sk-known", key);
  // An hour makes the entry stale but does not throw its value away. As both keychains then fail
  // to answer, the stale "sk-known" is returned in place of an error.
  clock += 3600;
  dataProtection.readStatus = sec::errSecAuthFailed;
  login.readStatus = sec::errSecAuthFailed;
  EXPECT_EQ(VendorAPIKeyTools::requireAPIKey(key, "Halverd"), "sk-known");
  clearCalls();
  // Without the renewal the entry would be 4100 s old here and the lookup would go to the
  // keychain.
  clock += 500;  // the fallback renewed the entry
  EXPECT_EQ(VendorAPIKeyTools::apiKey(key), "sk-known");
  EXPECT_EQ(keychainCalls(), 0u);

  const auto unknown = uniqueKey("Unknown");
  // A failed read is not remembered as a miss. If it were, the required lookup below would report
  // a missing key and not a failed access.
  EXPECT_EQ(VendorAPIKeyTools::storedAPIKey(unknown), std::nullopt);
  try {
    VendorAPIKeyTools::requireAPIKey(unknown, "Halverd");
    ADD_FAILURE() << "no error";
  } catch (const VendorAPIError& error) {
    EXPECT_EQ(error.kind(), VendorAPIError::Kind::apiKeyAccessFailed);
    EXPECT_EQ(error.detail(), "Keyring read failed (status -25293: The keyring could not be unlocked.)");
    EXPECT_EQ(error.renderKind(), "llm-provider-api-key-access-failed");
  }
}

TEST_F(VendorAPIKeyToolsTest, SaveFallsBackToTheLoginKeychainAndRemovesTheShadowingCopy) {
  const auto key = uniqueKey("Fallback");
  VendorAPIKeyTools::saveAPIKey("sk-old", key);
  // Only writes are refused, so the old copy can still be deleted. It has to go, as this keychain
  // is read first and "sk-old" would hide the new key in the login keychain.
  dataProtection.writeStatus = sec::errSecInteractionNotAllowed;
  VendorAPIKeyTools::saveAPIKey("sk-new", key);
  EXPECT_EQ(login.value(service, key), "sk-new");
  EXPECT_EQ(dataProtection.value(service, key), std::nullopt);

  // Lets the cache entry go stale, so the answer has to come from the stores. Copying it forward
  // is still refused, and the lookup returns the key all the same.
  clock += 601;
  EXPECT_EQ(VendorAPIKeyTools::apiKey(key), "sk-new");
}

TEST_F(VendorAPIKeyToolsTest, SaveFailsWhenTheKeyCannotBeStoredOrWouldStayShadowed) {
  const auto key = uniqueKey("Failing");
  VendorAPIKeyTools::saveAPIKey("sk-old", key);
  dataProtection.writeStatus = sec::errSecInteractionNotAllowed;
  // Now the old copy can be neither replaced nor deleted. Later reads would still find "sk-old"
  // first, so the save has to fail although the login keychain takes writes.
  dataProtection.deleteStatus = sec::errSecInteractionNotAllowed;
  EXPECT_THROW(VendorAPIKeyTools::saveAPIKey("sk-new", key), VendorAPIKeyStorageError);
  // The failed save must not leave "sk-new" in the cache, where it would hide what the first
  // keychain still holds.
  EXPECT_EQ(VendorAPIKeyTools::apiKey(key), "sk-old");

  // With both keychains refusing writes there is no place left for the key.
  login.writeStatus = sec::errSecInteractionNotAllowed;
  EXPECT_THROW(VendorAPIKeyTools::saveAPIKey("sk-newer", key), VendorAPIKeyStorageError);
  VendorAPIKeyTools::setAPIKey("sk-newer", key);  // swallows the same failure
  EXPECT_EQ(VendorAPIKeyTools::apiKey(key), "sk-old");
}

TEST_F(VendorAPIKeyToolsTest, DeleteAndBlankSaveRemoveEveryCopyAndTheCacheEntry) {
  // The first pass deletes, the second saves a value that is blank once trimmed; both must have
  // the same effect. Each pass takes a new key, so nothing is left over from the one before.
  for (const bool blankSave : {false, true}) {
    SCOPED_TRACE(blankSave);
    const auto key = uniqueKey("Delete");
    VendorAPIKeyTools::saveAPIKey("sk-1", key);
    login.put(service, key, "sk-login");
    login.put(legacy, key, "sk-legacy");
    if (blankSave) {
      VendorAPIKeyTools::saveAPIKey(" \n", key);
    } else {
      VendorAPIKeyTools::deleteAPIKey(key);
    }
    EXPECT_EQ(dataProtection.value(service, key), std::nullopt);
    EXPECT_EQ(login.value(service, key), std::nullopt);
    EXPECT_EQ(login.value(legacy, key), std::nullopt);
    // Cache entries are named by the service, a zero byte and the storage key. The byte is built
    // with a count because the literal "\0" would convert to an empty string. This check has to
    // come before the lookup below, which may record a miss of its own.
    EXPECT_EQ(APIKeyMemoryCache::shared().entry(service + std::string(1, '\0') + key), std::nullopt);
    EXPECT_EQ(VendorAPIKeyTools::apiKey(key), "");
  }
  dataProtection.deleteStatus = sec::errSecAuthFailed;
  VendorAPIKeyTools::deleteAPIKey(uniqueKey("Delete"));  // never fails
}

// A keychain whose reads wait until the test opens the gate.
class GatedKeychainBackend final : public kit_keychain::KeychainBackend {
 public:
  explicit GatedKeychainBackend(std::shared_ptr<FakeKeychainBackend> inner) : inner_(std::move(inner)) {}

  kit_keychain::KeychainResult read(const std::string& service, const std::string& account,
                                    bool allowInteraction) override {
    std::unique_lock guard(mutex_);
    // Counted before the wait, so waitForAReader() sees a read that has begun and is still
    // blocked.
    ++reads_;
    changed_.notify_all();
    changed_.wait(guard, [&] { return open_; });
    // The inner keychain is asked without the mutex held, so open() and reads() are not blocked by
    // it.
    guard.unlock();
    return inner_->read(service, account, allowInteraction);
  }
  kit_keychain::KeychainResult write(platform::foundation::ByteView data, const std::string& service,
                                     const std::string& account) override {
    return inner_->write(data, service, account);
  }
  kit_keychain::KeychainResult remove(const std::string& service, const std::string& account) override {
    return inner_->remove(service, account);
  }

  // Returns false after 60 s without a read, so that a test cannot hang here.
  bool waitForAReader() {
    std::unique_lock guard(mutex_);
    return changed_.wait_for(guard, std::chrono::seconds(60), [&] { return reads_ > 0; });
  }
  void open() {
    std::lock_guard guard(mutex_);
    open_ = true;
    // One condition variable serves blocked readers and the waiting test, so all are woken and
    // each checks its own condition.
    changed_.notify_all();
  }
  int reads() {
    std::lock_guard guard(mutex_);
    return reads_;
  }

 private:
  std::shared_ptr<FakeKeychainBackend> inner_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int reads_ = 0;
  bool open_ = false;
};

// More tasks than the worker pool has threads ask for a key nobody has read yet while the keychain
// is slow to answer: one worker reads it, every other thread of the pool stays free for other work
// (none waits on the key's lock), and every task gets the key of that one read.
TEST_F(VendorAPIKeyToolsTest, ConcurrentAsyncLookupsOfOneKeyShareOneReadAndHoldNoWorker) {
  const auto key = uniqueKey("Shared");
  dataProtection.put(service, key, "sk-shared");
  // Only the data protection flavour is gated. The key is found there, so the login keychain is
  // not needed.
  auto gated = std::make_shared<GatedKeychainBackend>(dataProtection_);
  VendorAPIKeyTools::ScopedEnvironment slowKeychain(VendorAPIKeyTools::Environment{
      [this, gated](bool dataProtection) -> std::shared_ptr<kit_keychain::KeychainBackend> {
        if (dataProtection) return gated;
        return login_;
      },
      defaults,
      [this](std::uint64_t ns) { waits.push_back(ns); },
      [this] { return clock; },
  });
  // Must equal the real size of the shared pool. A larger number asks for more probes at once than
  // there are threads, and a smaller one could overlook blocked workers.
  const std::size_t threads = platform::async::WorkerPool::sharedPoolSize(std::getenv("KIVO_WORKER_POOL_THREADS"),
                                                                          std::thread::hardware_concurrency());
  platform::async::ScopedMainActor mainActor;
  std::vector<platform::async::TaskHandle<std::string>> lookups;
  // With a pool of 4 threads this makes 7 lookups. If each held a worker while it waited, none
  // would be left for the probes.
  for (std::size_t task = 0; task < threads + 3; ++task) {
    lookups.push_back(platform::async::spawn(VendorAPIKeyTools::requireAPIKeyAsync(key, "Halverd")));
  }

  // While the one read waits for the keychain, all the other threads of the pool can run at once.
  bool othersFree = false;
  // The probing needs a thread of its own, as this one runs the main actor meanwhile.
  std::thread observer([&] {
    if (!gated->waitForAReader()) {
      // No read has begun in time. The gate is opened all the same, so later reads cannot block,
      // and othersFree stays false.
      gated->open();
      return;
    }
    struct Probe {
      std::mutex mutex;
      std::condition_variable changed;
      std::size_t running = 0;
    };
    // Shared with the jobs, as one of them may still be running after the observer has given up
    // and returned.
    auto probe = std::make_shared<Probe>();
    const std::size_t others = threads - 1;
    for (std::size_t job = 0; job < others; ++job) {
      // Each job keeps its thread until all the others are running too. With 4 threads, the 3 jobs
      // can meet only if 3 threads are free at the same moment; one free thread running them in
      // turn would not do.
      platform::async::WorkerPool::shared().post([probe, others] {
        std::unique_lock guard(probe->mutex);
        ++probe->running;
        probe->changed.notify_all();
        probe->changed.wait_for(guard, std::chrono::seconds(60), [&] { return probe->running >= others; });
      });
    }
    std::unique_lock guard(probe->mutex);
    // Gives up after 20 s, well before the jobs do, and records the failure.
    othersFree = probe->changed.wait_for(guard, std::chrono::seconds(20), [&] { return probe->running >= others; });
    guard.unlock();
    // Opened whether or not the probes met, so the lookups can finish and a failure shows up in
    // the expectations and not as a hang.
    gated->open();
  });
  mainActor.runUntilIdle();
  // The join comes before othersFree is read, since the observer writes it without a lock.
  observer.join();

  EXPECT_TRUE(othersFree) << "worker threads wait for the read of the key";
  EXPECT_EQ(gated->reads(), 1);
  for (auto& lookup : lookups) {
    ASSERT_TRUE(lookup.isFinished());
    EXPECT_EQ(lookup.result(), "sk-shared");
  }
}

// A failed shared read reaches every task that waited for it, as the required key's error.
TEST_F(VendorAPIKeyToolsTest, ASharedReadThatFailsFailsEveryWaitingLookup) {
  const auto key = uniqueKey("SharedFailure");
  // Both flavours fail and this key has never been known, so there is no older value to fall back
  // on.
  dataProtection.readStatus = sec::errSecAuthFailed;
  login.readStatus = sec::errSecAuthFailed;
  platform::async::ScopedMainActor mainActor;
  std::vector<platform::async::TaskHandle<std::string>> lookups;
  for (int task = 0; task < 4; ++task) {
    lookups.push_back(platform::async::spawn(VendorAPIKeyTools::requireAPIKeyAsync(key, "Halverd")));
  }
  mainActor.runUntilIdle();
  for (auto& lookup : lookups) {
    ASSERT_TRUE(lookup.isFinished());
    try {
      (void)lookup.result();
      ADD_FAILURE() << "the lookup gave a key";
    } catch (const VendorAPIError& error) {
      // The kind must be a failed access, not a missing key, and the text must still name the
      // vendor the caller passed in.
      EXPECT_EQ(error.kind(), VendorAPIError::Kind::apiKeyAccessFailed) << error.what();
      EXPECT_NE(std::string(error.what()).find("Halverd"), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace kivo::kit_llm
