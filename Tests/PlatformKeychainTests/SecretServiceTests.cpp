// The keychain against a real Secret Service: a private D-Bus session bus with a throwaway
// gnome-keyring, unlocked with a fixed password, under a fresh home directory.
//
// The test SecretServiceSession starts that session with scripts/private-secret-service and runs
// this same executable inside it, once for the InKeyring tests and once for the InLockedKeyring
// tests, which lock the keyring. Outside such a session those tests skip themselves.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "KitKeychain/KeychainStore.hpp"
#include "KitKeychain/SystemKeychainBackend.hpp"
#include "KitLLM/Keys/VendorAPIKeyTools.hpp"
#include "KitLLM/Service/VendorAPIError.hpp"
#include "Platform/Keychain/GenericPassword.hpp"
#include "Platform/Log/LogSink.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo {
namespace {

using kit_keychain::KeychainStore;
using kit_keychain::KeychainStoreError;
using kit_llm::VendorAPIKeyTools;
using ::testing::HasSubstr;
using ::testing::Not;
namespace sec = platform::keychain;

// Secrets used inside the session; none of them may show up in any log or output.
const std::vector<std::string> secrets = {"sk-kivo-saved-5d1e77", "sk-kivo-older-8c03aa", "sk-kivo-login-9b27f1",
                                          "sk-kivo-item-one-31",  "sk-kivo-item-two-32",  "sk-kivo-locked-4e0d"};

bool insideKeyringSession() {
  const char* value = std::getenv("KIVO_KEYRING_SESSION");
  return value != nullptr && std::string(value) == "1";
}

std::optional<std::filesystem::path> findProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string directories = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= directories.size()) {
    const std::size_t end = std::min(directories.find(':', start), directories.size());
    std::filesystem::path candidate = std::filesystem::path(directories.substr(start, end - start)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

test::ProcessResult run(const std::string& program, std::vector<std::string> arguments, std::string input = {}) {
  test::ProcessOptions options;
  options.arguments = std::move(arguments);
  options.standardInput = std::move(input);
  return test::runProcess(findProgram(program).value_or(program), options);
}

test::ProcessResult secretTool(std::vector<std::string> arguments, std::string input = {}) {
  return run("secret-tool", std::move(arguments), std::move(input));
}

// What `secret-tool search --all` shows of the matching items (it writes the attributes to standard
// error and the rest to standard output).
std::string searchItems(std::vector<std::string> attributes) {
  attributes.insert(attributes.begin(), {"search", "--all"});
  const auto result = secretTool(std::move(attributes));
  return result.standardOutput + result.standardError;
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

TEST(SecretServiceSession, KeychainChecksPassInAPrivateKeyring) {
  if (insideKeyringSession()) GTEST_SKIP() << "already inside the private keyring session";
  for (const char* program : {"dbus-run-session", "dbus-send", "gnome-keyring-daemon", "secret-tool"}) {
    if (!findProgram(program)) {
      GTEST_SKIP() << program << " is missing: the keyring checks need dbus, gnome-keyring and libsecret-tools "
                   << "(scripts/setup installs them)";
    }
  }
  const auto self = std::filesystem::read_symlink("/proc/self/exe");
  for (const char* filter : {"InKeyring.*", "InLockedKeyring.*"}) {
    SCOPED_TRACE(filter);
    const auto home = test::makeTempDirectory("keyring-home");
    test::ProcessOptions options;
    options.arguments = {self.string(), std::string("--gtest_filter=") + filter};
    options.environment = {{"HOME", home.string()},
                           {"XDG_DATA_HOME", (home / "data").string()},
                           {"KIVO_KEYRING_PASSWORD", "PASS"},
                           {"KIVO_KEYRING_SESSION", "1"}};
    options.timeoutSeconds = 120;
    const auto result = test::runProcess(KIVO_PRIVATE_SECRET_SERVICE, options);
    const std::string output = result.standardOutput + result.standardError;
    EXPECT_EQ(result.exitStatus, 0) << output;
    EXPECT_THAT(result.standardOutput, HasSubstr("[  PASSED  ]"));
    EXPECT_THAT(result.standardOutput, Not(HasSubstr("[  SKIPPED ]"))) << output;
    for (const auto& secret : secrets) EXPECT_THAT(output, Not(HasSubstr(secret)));
  }
}

// Collects every log record written while a test runs and checks that no secret is among them.
class KeyringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!insideKeyringSession()) GTEST_SKIP() << "runs inside the private keyring session of SecretServiceSession";
    sink_ = platform::log::addSink([this](const platform::log::Record& record) {
      std::lock_guard guard(mutex_);
      logged_ += record.text + "\n";
    });
  }
  void TearDown() override {
    sink_.cancel();
    std::lock_guard guard(mutex_);
    for (const auto& secret : secrets) EXPECT_THAT(logged_, Not(HasSubstr(secret)));
  }

  const std::string service = VendorAPIKeyTools::serviceName();

 private:
  platform::log::SinkToken sink_;
  std::mutex mutex_;
  std::string logged_;
};

using InKeyring = KeyringTest;
using InLockedKeyring = KeyringTest;

TEST_F(InKeyring, SavedKeyIsVisibleToSecretToolAndDeleteRemovesBothFlavours) {
  const std::string account = "Halverd_ApiKey_Integration";
  VendorAPIKeyTools::saveAPIKey("  " + secrets[0] + " \n", account);

  const auto lookup = secretTool({"lookup", "service", service, "account", account});
  EXPECT_EQ(lookup.exitStatus, 0) << lookup.standardError;
  EXPECT_EQ(trimmed(lookup.standardOutput), secrets[0]);
  EXPECT_THAT(searchItems({"service", service, "account", account}), HasSubstr("attribute.flavour = data-protection"));

  // An older copy in the login keychain goes too.
  const auto store = secretTool(
      {"store", "--label=older copy", "service", service, "account", account, "flavour", "login"}, secrets[1]);
  ASSERT_EQ(store.exitStatus, 0) << store.standardError;
  VendorAPIKeyTools::deleteAPIKey(account);

  const auto after = secretTool({"lookup", "service", service, "account", account});
  EXPECT_EQ(after.standardOutput, "");
  EXPECT_NE(after.exitStatus, 0);
  EXPECT_THAT(searchItems({"service", service}), Not(HasSubstr(account)));
  EXPECT_EQ(VendorAPIKeyTools::apiKey(account), "");
}

TEST_F(InKeyring, LoginOnlyKeyIsReadAndCopiedForward) {
  const std::string account = "Halverd_ApiKey_LoginOnly";
  ASSERT_EQ(secretTool({"store", "--label=login copy", "service", service, "account", account, "flavour", "login"},
                       secrets[2])
                .exitStatus,
            0);
  EXPECT_EQ(VendorAPIKeyTools::apiKey(account), secrets[2]);
  const auto copied = secretTool({"lookup", "service", service, "account", account, "flavour", "data-protection"});
  EXPECT_EQ(trimmed(copied.standardOutput), secrets[2]);
  VendorAPIKeyTools::deleteAPIKey(account);
}

TEST_F(InKeyring, SystemBackendAddsThenUpdatesInPlace) {
  const std::string account = "Item";
  kit_keychain::SystemKeychainBackend backend(true);
  EXPECT_EQ(backend.read(service, account, false).status, sec::errSecItemNotFound);
  EXPECT_EQ(backend.remove(service, account).status, sec::errSecItemNotFound);
  EXPECT_EQ(backend.write(platform::foundation::asBytes(secrets[3]), service, account).status, sec::errSecSuccess);
  EXPECT_EQ(backend.write(platform::foundation::asBytes(secrets[4]), service, account).status, sec::errSecSuccess);

  const auto read = backend.read(service, account, false);
  EXPECT_EQ(read.status, sec::errSecSuccess);
  EXPECT_EQ(read.data, platform::foundation::toBytes(secrets[4]));
  const auto items = searchItems({"service", service, "account", account});
  ASSERT_NE(items.find("attribute.account"), std::string::npos);
  EXPECT_EQ(items.find("attribute.account"), items.rfind("attribute.account")) << "one item only";

  const sec::GenericPasswordQuery item{service, account, sec::KeychainFlavour::dataProtection};
  EXPECT_EQ(sec::addItem(item, platform::foundation::asBytes("x")), sec::errSecDuplicateItem);
  EXPECT_EQ(sec::updateItem({service, account, sec::KeychainFlavour::login}, platform::foundation::asBytes("x")),
            sec::errSecItemNotFound);

  // A call whose deadline has passed is cancelled and changes nothing.
  EXPECT_EQ(sec::copyMatching(item, false, std::chrono::milliseconds(0)).status, sec::errSecIO);
  EXPECT_EQ(sec::updateItem(item, platform::foundation::asBytes("x"), std::chrono::milliseconds(0)), sec::errSecIO);
  EXPECT_EQ(backend.read(service, account, false).data, platform::foundation::toBytes(secrets[4]));

  EXPECT_EQ(backend.remove(service, account).status, sec::errSecSuccess);
  EXPECT_EQ(backend.read(service, account, false).status, sec::errSecItemNotFound);
}

// The service-wide calls an uninstall uses: every account and flavour of one service, and nothing
// of another.
TEST_F(InKeyring, ServiceWideCallsFindAndDeleteEveryItemOfTheServiceOnly) {
  const std::string removed = "com.vorlane.kivo.test.uninstall";
  const std::string kept = "com.vorlane.kivo.test.kept";
  EXPECT_EQ(sec::hasItems(removed), sec::errSecItemNotFound);
  EXPECT_EQ(sec::deleteItems(removed), sec::errSecItemNotFound);
  const auto bytes = platform::foundation::asBytes("x");
  ASSERT_EQ(sec::addItem({removed, "a", sec::KeychainFlavour::dataProtection}, bytes), sec::errSecSuccess);
  ASSERT_EQ(sec::addItem({removed, "b", sec::KeychainFlavour::login}, bytes), sec::errSecSuccess);
  ASSERT_EQ(sec::addItem({kept, "a", sec::KeychainFlavour::dataProtection}, bytes), sec::errSecSuccess);

  EXPECT_EQ(sec::hasItems(removed), sec::errSecSuccess);
  EXPECT_EQ(sec::deleteItems(removed), sec::errSecSuccess);
  EXPECT_EQ(sec::hasItems(removed), sec::errSecItemNotFound);
  EXPECT_THAT(searchItems({"service", removed}), Not(HasSubstr("attribute.account")));
  EXPECT_EQ(sec::hasItems(kept), sec::errSecSuccess);
  EXPECT_EQ(sec::deleteItems(kept), sec::errSecSuccess);
}

TEST_F(InLockedKeyring, ALockedKeyringIsAClearErrorNeverAnEmptyAnswer) {
  // Stored behind the tools' back, so that no cached value can answer for the keychain.
  const std::string account = "Halverd_ApiKey_Locked";
  ASSERT_EQ(
      secretTool({"store", "--label=locked", "service", service, "account", account, "flavour", "data-protection"},
                 secrets[5])
          .exitStatus,
      0);
  const auto lock = run(
      "dbus-send", {"--session", "--dest=org.freedesktop.secrets", "--print-reply", "/org/freedesktop/secrets",
                    "org.freedesktop.Secret.Service.Lock", "array:objpath:/org/freedesktop/secrets/collection/login"});
  ASSERT_EQ(lock.exitStatus, 0) << lock.standardError;

  KeychainStore store(service, true, nullptr, nullptr, [](std::uint64_t) {});
  try {
    store.keychainValue(account, false);
    ADD_FAILURE() << "no error";
  } catch (const KeychainStoreError& error) {
    EXPECT_EQ(error, KeychainStoreError::readFailed(sec::errSecInteractionNotAllowed));
  }
  EXPECT_THROW(store.set("sk-other", account), KeychainStoreError);
  EXPECT_THROW(store.set("sk-other", "Halverd_ApiKey_New"), KeychainStoreError);
  EXPECT_THROW(store.removeValue(account), KeychainStoreError);

  const VendorAPIKeyTools::ScopedEnvironment noWaits({nullptr, nullptr, [](std::uint64_t) {}, nullptr});
  try {
    VendorAPIKeyTools::requireAPIKey(account, "Halverd");
    ADD_FAILURE() << "no error";
  } catch (const kit_llm::VendorAPIError& error) {
    EXPECT_EQ(error.kind(), kit_llm::VendorAPIError::Kind::apiKeyAccessFailed) << error.what();
    EXPECT_THAT(error.detail(), HasSubstr("status -25308"));
  }
  EXPECT_THROW(VendorAPIKeyTools::saveAPIKey("sk-other", account), kit_llm::VendorAPIKeyStorageError);
}

}  // namespace
}  // namespace kivo
