/*
 * Checks the keychain store on top of an in-memory backend, then its error texts, retry delays and
 * status classes, and last the system backend with no bus to talk to. The store reads through the
 * backend, repeats transient failures after growing waits, and falls back to a value in the user
 * defaults, which it moves into the keychain. Waiting is a function handed to the store, so tests
 * record the delays instead of sleeping. Failures surface as typed errors that compare by
 * operation and status.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KitKeychain/KeychainStatus.hpp"
#include "KitKeychain/KeychainStore.hpp"
#include "KitKeychain/SystemKeychainBackend.hpp"
#include "KitKeychainTests/FakeKeychainBackend.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::kit_keychain {
namespace {

using platform::defaults::UserDefaults;
using platform::foundation::Bytes;
using platform::foundation::toBytes;
using test::FakeKeychainBackend;
namespace sec = platform::keychain;

// Nanoseconds in a millisecond, as the store states its waits in nanoseconds.
constexpr std::uint64_t ms = 1'000'000;

// The store is declared last because its initializer takes the members above it; moving it up
// would hand it pointers that aren't built yet.
class KeychainStoreTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakeKeychainBackend> backend = std::make_shared<FakeKeychainBackend>();
  std::shared_ptr<UserDefaults> defaults =
      std::make_shared<UserDefaults>("com.vorlane.kivo.tests", test::makeTempDirectory("defaults") / "d.plist");
  std::vector<std::uint64_t> waits;
  // Records each requested wait and returns at once, so the retry tests can compare exact delays.
  KeychainStore store{"svc", true, backend, defaults, [this](std::uint64_t ns) { waits.push_back(ns); }};

  static KeychainResult status(sec::OSStatus s) { return {s, std::nullopt}; }
  static KeychainResult found(const std::string& text) { return {sec::errSecSuccess, toBytes(text)}; }
};

TEST_F(KeychainStoreTest, EmptyAccountNeverReachesTheKeychain) {
  // A value waits under the empty key, so a fallback to the defaults would show up as "legacy"
  // below.
  defaults->set("", "legacy");
  EXPECT_EQ(store.keychainValue(""), std::nullopt);
  EXPECT_EQ(store.string(""), std::nullopt);
  store.set("value", "");
  store.removeValue("");
  store.removeValueIgnoringStatus("");
  EXPECT_TRUE(backend->calls().empty());
}

TEST_F(KeychainStoreTest, StoresTheTrimmedValueAndDeletesForABlankOne) {
  store.set("  sk-123 \t\n", "acct");
  EXPECT_EQ(backend->value("svc", "acct"), "sk-123");
  // After trimming nothing is left, so the store deletes the item instead of saving an empty one.
  store.set(" \n\u3000", "acct");  // an ideographic space is white space too
  EXPECT_EQ(backend->value("svc", "acct"), std::nullopt);
  EXPECT_EQ(backend->calls().back().operation, "delete");
}

TEST_F(KeychainStoreTest, ReadsReturnTheStoredTextUnchangedAndReportTheStatusOnce) {
  backend->put("svc", "acct", " padded ");
  std::vector<sec::OSStatus> seen;
  // This read hands back the padding as stored, while `string` trims it. The observer gets one
  // status per call, also for a missing item, which is nullopt and not an error.
  EXPECT_EQ(store.keychainValue("acct", false, [&](sec::OSStatus s) { seen.push_back(s); }), " padded ");
  EXPECT_EQ(store.string("acct"), "padded");
  EXPECT_EQ(store.keychainValue("missing", false, [&](sec::OSStatus s) { seen.push_back(s); }), std::nullopt);
  EXPECT_EQ(seen, (std::vector<sec::OSStatus>{0, sec::errSecItemNotFound}));
  EXPECT_FALSE(backend->calls().front().allowInteraction);
}

TEST_F(KeychainStoreTest, TransientStatusesAreRetriedWithGrowingWaits) {
  // A row sets either `value` or `failure`; the loop below picks its checks by which one is there.
  struct Case {
    std::vector<KeychainResult> script;
    std::optional<std::string> value;      // when the read succeeds
    std::optional<sec::OSStatus> failure;  // readFailed with this status otherwise
    std::vector<std::uint64_t> waits;
    std::size_t reads;
  };
  // Up to three retries follow the first read, after 50, 100 and 200 ms, so a fourth transient
  // status in a row is thrown. A status that isn't transient ends the read at once: -25299 takes
  // one read and no wait, and -25293 after one transient failure takes two reads and one wait of
  // 50 ms.
  const std::vector<Case> cases = {
      {{status(-25308), status(-25308), found("v")}, "v", std::nullopt, {50 * ms, 100 * ms}, 3},
      {{status(-25291), status(-25297), found("v")}, "v", std::nullopt, {50 * ms, 100 * ms}, 3},
      {{status(-25308), status(-25308), status(-25308), status(-25308)},
       std::nullopt,
       -25308,
       {50 * ms, 100 * ms, 200 * ms},
       4},
      {{status(-25299)}, std::nullopt, -25299, {}, 1},
      {{status(-25308), status(-25293)}, std::nullopt, -25293, {50 * ms}, 2},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& c = cases[i];
    // Backend and waits are shared by all rows, so script, call log and waits start anew for each.
    backend->scriptedReads.assign(c.script.begin(), c.script.end());
    backend->clearCalls();
    waits.clear();
    std::vector<sec::OSStatus> seen;
    auto observe = [&](sec::OSStatus s) { seen.push_back(s); };
    if (c.value) {
      EXPECT_EQ(store.keychainValue("acct", false, observe), c.value);
      // The observer hears only the final status; the transient ones before it aren't passed on.
      EXPECT_EQ(seen, std::vector<sec::OSStatus>{0});
    } else {
      try {
        store.keychainValue("acct", false, observe);
        // Reached only if the read returned normally, which would otherwise let the row pass
        // unnoticed.
        ADD_FAILURE() << "no error";
      } catch (const KeychainStoreError& error) {
        EXPECT_EQ(error, KeychainStoreError::readFailed(*c.failure));
      }
      EXPECT_EQ(seen, std::vector<sec::OSStatus>{*c.failure});
    }
    EXPECT_EQ(waits, c.waits);
    EXPECT_EQ(backend->callCount("read"), c.reads);
  }
}

TEST_F(KeychainStoreTest, UnusableItemDataIsATypedError) {
  // Success without any data, which the store must not take for a missing item.
  backend->scriptedReads = {status(0)};
  // The inner handler checks the kind and throws again, so the outer macro still fails if no error
  // came at all.
  EXPECT_THROW(
      {
        try {
          store.keychainValue("acct");
        } catch (const KeychainStoreError& error) {
          EXPECT_EQ(error.kind(), KeychainStoreError::Kind::missingDataForSuccessfulRead);
          throw;
        }
      },
      KeychainStoreError);
  // C3 opens a two-byte UTF-8 sequence and needs a second byte from 80 to BF; 28 is outside that
  // range, so the text is invalid.
  backend->scriptedReads = {{0, Bytes{std::byte{0xC3}, std::byte{0x28}}}};
  try {
    store.keychainValue("acct");
    ADD_FAILURE() << "no error";
  } catch (const KeychainStoreError& error) {
    EXPECT_EQ(error, KeychainStoreError::invalidStringData());
    EXPECT_STREQ(error.what(), "The keyring item contains invalid UTF-8 data");
  }
  EXPECT_EQ(store.tryKeychainValue("acct"), std::nullopt);
}

TEST_F(KeychainStoreTest, WriteAndDeleteFailuresCarryTheirStatus) {
  backend->put("svc", "acct", "v");
  store.removeValue("missing");  // a missing item is success
  // From here the backend refuses writes. The status has to come out inside the error, since
  // callers tell a locked keychain from other failures by it.
  backend->writeStatus = sec::errSecInteractionNotAllowed;
  EXPECT_THROW(
      {
        try {
          store.set("new", "acct");
        } catch (const KeychainStoreError& error) {
          EXPECT_EQ(error, KeychainStoreError::writeFailed(sec::errSecInteractionNotAllowed));
          throw;
        }
      },
      KeychainStoreError);
  backend->deleteStatus = sec::errSecAuthFailed;
  try {
    store.removeValue("acct");
    ADD_FAILURE() << "no error";
  } catch (const KeychainStoreError& error) {
    EXPECT_EQ(error, KeychainStoreError::deleteFailed(sec::errSecAuthFailed));
  }
  // The scripted delete failure is still in force, but this variant doesn't throw it.
  store.removeValueIgnoringStatus("acct");
  // Neither the refused write nor the two refused deletes changed the item.
  EXPECT_EQ(backend->value("svc", "acct"), "v");
}

TEST_F(KeychainStoreTest, LegacyDefaultsValueMovesIntoTheKeychainOnce) {
  // The defaults take the key first, while the store's `set` takes the value first.
  defaults->set("acct", "  legacy-key  ");
  // The keychain has no item, so the store takes the defaults value, trims it, writes it to the
  // keychain and then removes it from the defaults. A second read would find it in the keychain.
  EXPECT_EQ(store.string("acct", false), "legacy-key");
  EXPECT_EQ(backend->value("svc", "acct"), "legacy-key");
  EXPECT_EQ(defaults->objectForKey("acct"), std::nullopt);

  // A keychain item of only white space falls through to the defaults too.
  backend->put("svc", "other", " \n ");
  defaults->set("other", "from-defaults");
  EXPECT_EQ(store.string("other"), "from-defaults");
  EXPECT_EQ(store.string("nothing"), std::nullopt);
}

TEST_F(KeychainStoreTest, FailedLegacyMoveKeepsTheDefaultsValue) {
  defaults->set("acct", "legacy-key");
  // The move writes first and removes the old value only after that succeeded. With the write
  // refused, the value has to remain in the defaults, or the user's only copy would be lost.
  backend->writeStatus = sec::errSecInteractionNotAllowed;
  EXPECT_THROW(store.string("acct"), KeychainStoreError);
  EXPECT_EQ(defaults->stringForKey("acct"), "legacy-key");
  // The same failed move, but this variant turns the error into nullopt.
  EXPECT_EQ(store.tryString("acct"), std::nullopt);

  // Once writes work again, the next read completes the move without any other step.
  backend->writeStatus.reset();
  EXPECT_EQ(store.string("acct"), "legacy-key");
  EXPECT_EQ(defaults->stringForKey("acct"), std::nullopt);
}

TEST(KeychainStoreErrorTest, DescriptionsNameTheOperationStatusAndMessage) {
  EXPECT_STREQ(KeychainStoreError::readFailed(-25308).what(),
               "Keyring read failed (status -25308: User interaction is not allowed: the keyring is locked.)");
  EXPECT_STREQ(KeychainStoreError::writeFailed(-25291).what(),
               "Keyring write failed (status -25291: No keyring is available: no Secret Service answers on the "
               "D-Bus session bus.)");
  EXPECT_STREQ(KeychainStoreError::deleteFailed(-1).what(),
               "Keyring delete failed (status -1: Unknown keyring error)");
  // Only the start and end of this long message are pinned, so its middle may be reworded.
  const std::string entitlement = KeychainStoreError::readFailed(-34018).description();
  EXPECT_TRUE(entitlement.ends_with("restarting the app usually fixes it)")) << entitlement;
  EXPECT_TRUE(entitlement.starts_with("Keyring read failed (status -34018: errSecMissingEntitlement: "))
      << entitlement;
  EXPECT_STREQ(KeychainStoreError::missingDataForSuccessfulRead().what(),
               "The keyring reported a successful read without returning item data");
  // The same status under another operation is a different error.
  EXPECT_NE(KeychainStoreError::readFailed(-25308), KeychainStoreError::writeFailed(-25308));
}

// The delay is 50 ms shifted left by the attempt. At 38 that is about 1.37e19 ns, which still fits
// below the 64-bit limit of about 1.84e19; at 39 it would double past it, so the maximum is
// returned. An attempt of 200 also has to be caught before shifting, as a shift by 64 or more is
// undefined.
TEST(KeychainStoreRetryDelayTest, DoublesAndSaturates) {
  EXPECT_EQ(KeychainStore::retryDelayNanoseconds(0), 50 * ms);
  EXPECT_EQ(KeychainStore::retryDelayNanoseconds(1), 100 * ms);
  EXPECT_EQ(KeychainStore::retryDelayNanoseconds(2), 200 * ms);
  EXPECT_EQ(KeychainStore::retryDelayNanoseconds(38), (50 * ms) << 38);
  EXPECT_EQ(KeychainStore::retryDelayNanoseconds(39), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(KeychainStore::retryDelayNanoseconds(200), std::numeric_limits<std::uint64_t>::max());
}

TEST(KeychainStatusTest, ClassifiesReadResults) {
  using Kind = KeychainStatus::Kind;
  struct Case {
    KeychainResult result;
    Kind kind;
    sec::OSStatus status;
  };
  // Status 0 alone doesn't mean found: without data it is unexpected. Three statuses count as
  // transient and lead to retries, -25300 means missing, and another failure such as -25299 is
  // unexpected. The original status is kept in each case.
  const std::vector<Case> cases = {
      {{0, toBytes("x")}, Kind::found, 0},
      {{0, std::nullopt}, Kind::unexpected, 0},
      {{-25308, std::nullopt}, Kind::transientFailure, -25308},
      {{-25297, std::nullopt}, Kind::transientFailure, -25297},
      {{-25291, std::nullopt}, Kind::transientFailure, -25291},
      {{-25300, std::nullopt}, Kind::missing, -25300},
      {{-25299, std::nullopt}, Kind::unexpected, -25299},
  };
  for (const auto& c : cases) {
    KeychainStatus status(c.result);
    EXPECT_EQ(status.kind, c.kind) << c.result.status;
    EXPECT_EQ(status.status, c.status);
  }
  EXPECT_EQ(KeychainStatus({0, toBytes("x")}).data, toBytes("x"));
}

// Without any D-Bus session bus the system keychain is a clear failure, never an empty answer.
TEST(SystemKeychainBackendTest, MissingSecretServiceIsReportedAsNotAvailable) {
  const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // Copied before the variable is changed, because the pointer from getenv may no longer be valid
  // afterwards. Later `saved` only tells whether the variable was set at all, which an empty copy
  // couldn't.
  const std::string previous = saved ? saved : "";
  // Nothing creates this socket, so connecting to the bus has to fail.
  const auto socket = test::makeTempDirectory("bus") / "no-bus";
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket.string()).c_str(), 1);

  SystemKeychainBackend backend(true);
  EXPECT_EQ(backend.read("svc", "acct", false).status, sec::errSecNotAvailable);
  EXPECT_EQ(backend.write(platform::foundation::asBytes("v"), "svc", "acct").status, sec::errSecNotAvailable);
  EXPECT_EQ(backend.remove("svc", "acct").status, sec::errSecNotAvailable);
  EXPECT_EQ(SystemKeychainBackend::hasServiceItems("svc"), sec::errSecNotAvailable);
  EXPECT_EQ(SystemKeychainBackend::deleteServiceItems("svc"), sec::errSecNotAvailable);

  // With no backend given the store still reports the same status, so it ends up at the system
  // keychain. That status is transient, and the empty wait function spares the test the 350 ms of
  // retries.
  KeychainStore store("svc", false, nullptr, nullptr, [](std::uint64_t) {});
  try {
    store.keychainValue("acct", false);
    ADD_FAILURE() << "no error";
  } catch (const KeychainStoreError& error) {
    EXPECT_EQ(error, KeychainStoreError::readFailed(sec::errSecNotAvailable));
  }
  // Writing fails loudly too, so a caller can't believe the value was saved.
  EXPECT_THROW(store.set("v", "acct"), KeychainStoreError);

  // The environment belongs to the whole process, so later tests need it back as it was, including
  // the case where it was unset.
  if (saved) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", previous.c_str(), 1);
  } else {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
}

}  // namespace
}  // namespace kivo::kit_keychain
