/*
 * Runs the uninstall provider against a real directory tree below a temporary root and checks what
 * it lists, removes, refuses and reports. Each call to the fixture's provider function builds a
 * new provider, but they share one fake keychain and one domain recorder, so a test can remove in
 * one step and see the effect in the next. Tests that await a task set up a main actor first;
 * scanNow and removeNow are synchronous and can do without it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <set>

#include "Platform/Async/ManualExecutor.hpp"
#include "ProviderUninstall/DefaultUninstallProvider.hpp"
#include "Support/AwaitTask.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::provider_uninstall {
namespace {

namespace fs = std::filesystem;

// Stands in for the keyring with a set of service names. Deleting a service also erases it from
// the set, so a later scan with the same fake no longer finds it.
class FakeKeychain final : public UninstallKeychainManaging {
 public:
  bool hasItems(const std::string& service) override { return services.contains(service); }
  void deleteItems(const std::string& service) override {
    deleted.push_back(service);
    services.erase(service);
  }
  std::set<std::string> services;
  std::vector<std::string> deleted;
};

class RecordingDomainRemover final : public UninstallPersistentDomainRemoving {
 public:
  void removePersistentDomain(const std::string& name) override { removed.push_back(name); }
  std::vector<std::string> removed;
};

// Refuses to remove one path.
class RefusingFileManager final : public UninstallFileManaging {
 public:
  explicit RefusingFileManager(fs::path refused) : refused_(std::move(refused)) {}
  void removeItem(const fs::path& path) override {
    // Paths compare by their spelling, so the refused path must be built the way the provider
    // builds the target's location. The throw comes before the real removal and leaves the item on
    // disk.
    if (path == refused_)
      throw fs::filesystem_error("cannot remove", path, std::make_error_code(std::errc::device_or_resource_busy));
    UninstallFileManaging::removeItem(path);
  }

 private:
  fs::path refused_;
};

// Parent folders come first because an ofstream does not create them. The temporary stream closes
// at the end of its statement, so a scan that follows sees the full size.
void write(const fs::path& file, std::size_t bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << std::string(bytes, 'x');
}

class UninstallProviderTest : public ::testing::Test {
 protected:
  UninstallLocations locations(std::optional<fs::path> bundle = std::nullopt) const {
    return UninstallLocations(root / "support", root / "groups", root / "caches", root / "state", root / "preferences",
                              root / "webkit", root / "containers", root / "cookies", std::move(bundle));
  }
  DefaultUninstallProvider provider(
      std::shared_ptr<UninstallFileManaging> files = std::make_shared<UninstallFileManaging>(),
      std::optional<fs::path> bundle = std::nullopt) const {
    // The last argument names the running program, which makes the com.vorlane.Kivo support folder
    // count as application data and not as legacy data.
    return DefaultUninstallProvider(locations(std::move(bundle)), UninstallScope::standard(), UninstallBranding::kivo(),
                                    domains, keychain, std::move(files), std::string("com.vorlane.Kivo"));
  }
  static std::vector<std::string> idsOf(const UninstallScan& scan) {
    std::vector<std::string> ids;
    for (const auto& target : scan.targets) ids.push_back(target.id);
    return ids;
  }
  UninstallOptions confirmed(bool keychainToo = true, bool application = false) const {
    return {UninstallOptions::requiredConfirmation(), keychainToo, application};
  }

  const fs::path root = test::makeTempDirectory("uninstall");
  std::shared_ptr<FakeKeychain> keychain = std::make_shared<FakeKeychain>();
  std::shared_ptr<RecordingDomainRemover> domains = std::make_shared<RecordingDomainRemover>();
};

TEST_F(UninstallProviderTest, ScanListsWhatIsPresentSortedWithSizes) {
  platform::async::ScopedMainActor mainActor;
  // Only store.sqlite counts towards this folder's size of 100: .hidden is skipped, and so is big,
  // because a folder above it starts with a dot.
  write(root / "support" / "com.vorlane.Kivo" / "db" / "store.sqlite", 100);
  write(root / "support" / "com.vorlane.Kivo" / ".hidden", 50);
  write(root / "support" / "com.vorlane.Kivo" / ".cache" / "big", 5000);
  write(root / "support" / "Kivo" / "old", 7);
  write(root / "caches" / "com.vorlane.kivo" / "c", 3);
  write(root / "cookies" / "com.vorlane.kivo.binarycookies", 10);
  write(root / "preferences" / "com.vorlane.kivo" / "com.vorlane.kivo.plist", 20);
  write(root / "groups" / "group.com.vorlane.kivo" / "RClickConfig.json", 2);
  keychain->services = {"com.vorlane.kivo.apikey"};

  // The temporary provider lives until the end of this full expression, so it still exists while
  // the task runs.
  const auto scan = test::await(mainActor, provider().scan());
  // The order is not alphabetical by id: the keychain entry stands before
  // application-support.Kivo. Targets are grouped first, and the two application-support folders
  // fall into different groups.
  EXPECT_EQ(idsOf(scan), (std::vector<std::string>{"app-group.group.com.vorlane.kivo",
                                                   "application-support.com.vorlane.Kivo", "cache.com.vorlane.kivo",
                                                   "cookie.com.vorlane.kivo", "keychain.com.vorlane.kivo.apikey",
                                                   "application-support.Kivo", "preferences.com.vorlane.kivo"}));
  EXPECT_EQ(scan.targets[1].kind, UninstallTargetKind::applicationData);
  EXPECT_EQ(scan.targets[1].sizeInBytes, 100);  // the visible files only
  struct stat cookie {};
  ASSERT_EQ(::lstat((root / "cookies" / "com.vorlane.kivo.binarycookies").c_str(), &cookie), 0);
  // st_blocks counts units of 512 bytes whatever the file system's block size. A 10-byte file that
  // fills one 4096-byte block has 8 of them and is reported as 4096, not 10.
  EXPECT_EQ(scan.targets[3].sizeInBytes, cookie.st_blocks * 512);  // a file counts what it occupies
  EXPECT_EQ(scan.targets[4].sizeInBytes, 0);
  EXPECT_EQ(scan.keychainTargetCount(), 1);

  EXPECT_TRUE(provider().scanNow().hasTargets());
  fs::remove_all(root);
  keychain->services.clear();
  EXPECT_FALSE(provider().scanNow().hasTargets());
}

TEST_F(UninstallProviderTest, OnlyTheExactPhraseRemovesAnything) {
  platform::async::ScopedMainActor mainActor;
  write(root / "caches" / "com.vorlane.kivo" / "c", 3);
  // The first phrase has a trailing space and the second a small k, so the comparison neither
  // trims nor folds case. Both removal options are on, which leaves the phrase as the only thing
  // that stops the run.
  for (const std::string phrase : {"删除 Kivo 数据 ", "删除 kivo 数据", ""}) {
    try {
      (void)test::await(mainActor, provider().remove({phrase, true, true}));
      ADD_FAILURE() << "removed with " << phrase;
    } catch (const UninstallError& error) {
      EXPECT_EQ(error, UninstallError::invalidConfirmation());
    }
  }
  EXPECT_TRUE(fs::exists(root / "caches" / "com.vorlane.kivo"));
  EXPECT_TRUE(domains->removed.empty());

  const auto nothing =
      DefaultUninstallProvider(locations(), UninstallScope({}, {}, {}, {}, {}, {}), UninstallBranding::kivo(), domains,
                               keychain, std::make_shared<UninstallFileManaging>())
          .removeNow(confirmed());
  EXPECT_EQ(nothing, UninstallResult{});
}

TEST_F(UninstallProviderTest, RemovesInSortedOrderAndLeavesKeychainItemsWhenAsked) {
  write(root / "support" / "com.vorlane.kivo" / "a", 1);
  write(root / "support" / "KivoMinimal" / "b", 1);
  write(root / "state" / "com.vorlane.Kivo.savedState" / "s", 1);
  write(root / "preferences" / "com.vorlane.Kivo" / "com.vorlane.Kivo.plist", 1);
  keychain->services = {"com.kit.llm.apikey"};

  const auto kept = provider().removeNow(confirmed(false));
  EXPECT_EQ(kept.removedTargetIDs,
            (std::vector<std::string>{"application-support.com.vorlane.kivo", "saved-state.com.vorlane.Kivo",
                                      "application-support.KivoMinimal", "preferences.com.vorlane.Kivo"}));
  EXPECT_TRUE(kept.isComplete());
  EXPECT_FALSE(kept.applicationMovedToTrash);
  // A preferences target takes two steps: its domain name goes to the remover, and its folder is
  // deleted as well. The recorder touches no file, so the missing folder below proves the second
  // step.
  EXPECT_EQ(domains->removed, (std::vector<std::string>{"com.vorlane.Kivo"}));
  EXPECT_TRUE(keychain->deleted.empty());
  EXPECT_FALSE(fs::exists(root / "preferences" / "com.vorlane.Kivo"));
  EXPECT_TRUE(fs::exists(root / "support"));
  EXPECT_TRUE(fs::is_empty(root / "support"));

  EXPECT_EQ(provider().removeNow(confirmed(true)).removedTargetIDs,
            (std::vector<std::string>{"keychain.com.kit.llm.apikey"}));
  EXPECT_EQ(keychain->deleted, (std::vector<std::string>{"com.kit.llm.apikey"}));
}

TEST_F(UninstallProviderTest, AFailureGoesOnWithTheRestAndKeepsTheApplication) {
  const fs::path bundle = root / "apps" / "Kivo.app";
  write(bundle / "Contents" / "Info.plist", 1);
  write(root / "caches" / "com.vorlane.kivo" / "c", 1);
  // The two cache folders differ only in the case of one letter, so the test needs a file system
  // that tells them apart.
  write(root / "caches" / "com.vorlane.Kivo" / "c", 1);
  const auto refusing = std::make_shared<RefusingFileManager>(root / "caches" / "com.vorlane.kivo");

  // The application was asked for, but one refused cache folder is enough to hold it back: the
  // bundle is moved only when nothing before it failed.
  const auto result = provider(refusing, bundle).removeNow(confirmed(true, true));
  EXPECT_EQ(result.removedTargetIDs, (std::vector<std::string>{"cache.com.vorlane.Kivo"}));
  ASSERT_EQ(result.failures.size(), 1u);
  EXPECT_EQ(result.failures[0].targetID, "cache.com.vorlane.kivo");
  // The message is the error code's own text, without the words and the path that what() would
  // add.
  EXPECT_EQ(result.failures[0].message, std::make_error_code(std::errc::device_or_resource_busy).message());
  EXPECT_FALSE(result.applicationMovedToTrash);
  EXPECT_TRUE(fs::exists(bundle));

  // Once nothing fails the bundle goes to the trash.
  const auto second = provider(std::make_shared<UninstallFileManaging>(), bundle).removeNow(confirmed(true, true));
  EXPECT_EQ(second.removedTargetIDs, (std::vector<std::string>{"cache.com.vorlane.kivo", "application"}));
  EXPECT_TRUE(second.applicationMovedToTrash);
  EXPECT_FALSE(fs::exists(bundle));
  // The trash keeps the item under files and a matching .trashinfo record under info.
  // XDG_DATA_HOME has to be set, since getenv gives null otherwise and a path cannot be made from
  // that.
  const fs::path trash = fs::path(std::getenv("XDG_DATA_HOME")) / "Trash";
  EXPECT_TRUE(fs::exists(trash / "files" / "Kivo.app" / "Contents" / "Info.plist"));
  EXPECT_TRUE(fs::exists(trash / "info" / "Kivo.app.trashinfo"));
}

TEST_F(UninstallProviderTest, ABundleThatIsNoAppIsRefused) {
  // The name has no .app extension, so the folder is turned down even though it is the configured
  // bundle. The refusal comes back as an entry in failures and is not thrown.
  const fs::path bundle = root / "apps" / "Kivo";
  write(bundle / "binary", 1);
  const auto result = provider(std::make_shared<UninstallFileManaging>(), bundle).removeNow(confirmed(true, true));
  ASSERT_EQ(result.failures.size(), 1u);
  EXPECT_EQ(result.failures[0].message, "拒绝删除不属于 Kivo 白名单的路径：" + bundle.string());
  EXPECT_FALSE(result.applicationMovedToTrash);
  EXPECT_TRUE(fs::exists(bundle));
}

TEST_F(UninstallProviderTest, TheWhitelistAdmitsOnlyPathsStrictlyBelowTheKindsRoots) {
  const auto service = provider();
  const fs::path support = root / "support";
  EXPECT_TRUE(service.isWhitelisted(support / "com.vorlane.kivo", UninstallTargetKind::applicationData));
  EXPECT_FALSE(service.isWhitelisted(support, UninstallTargetKind::applicationData));
  EXPECT_FALSE(service.isWhitelisted(support / ".", UninstallTargetKind::legacyData));
  // Normalises to caches/y: x and the first .. cancel out, and the second .. leaves support. A
  // check of the raw prefix would admit it.
  EXPECT_FALSE(service.isWhitelisted(support / "x" / ".." / ".." / "caches" / "y", UninstallTargetKind::legacyData));
  // Begins with the letters of support but is another folder, so whole path components have to be
  // compared.
  EXPECT_FALSE(service.isWhitelisted(root / "supportive" / "x", UninstallTargetKind::applicationData));
  EXPECT_FALSE(service.isWhitelisted(support / "x", UninstallTargetKind::caches));
  EXPECT_TRUE(service.isWhitelisted(root / "cookies" / "c.binarycookies", UninstallTargetKind::caches));
  EXPECT_FALSE(service.isWhitelisted(root / "preferences" / "d", UninstallTargetKind::preferences));
}

// A target that is a link goes as the link: what it points at stays.
TEST_F(UninstallProviderTest, ALinkedTargetIsRemovedAsTheLink) {
  const fs::path outside = test::makeTempDirectory("outside");
  write(outside / "precious", 4);
  fs::create_directories(root / "support");
  fs::create_directory_symlink(outside, root / "support" / "com.vorlane.kivo");
  const auto result = provider().removeNow(confirmed());
  EXPECT_EQ(result.removedTargetIDs, (std::vector<std::string>{"application-support.com.vorlane.kivo"}));
  // symlink_status looks at the link itself. A plain exists would follow it and also report false
  // for a dangling link that was left behind.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root / "support" / "com.vorlane.kivo")));
  EXPECT_TRUE(fs::exists(outside / "precious"));
}

}  // namespace
}  // namespace kivo::provider_uninstall
