#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <limits>

#include "DiskCacheTestSupport.hpp"
#include "Platform/Async/MainActor.hpp"
#include "ProviderDiskCache/DefaultDiskCacheBucket.hpp"
#include "ProviderDiskCache/DiskCacheManifest.hpp"
#include "ProviderDiskCache/Sha256Hex.hpp"
#include "Support/TestEnvironment.hpp"

using namespace kivo::provider_disk_cache;
using namespace disk_cache_test;
using namespace std::chrono_literals;

namespace {

class DiskCacheBucketTest : public ::testing::Test {
 protected:
  std::shared_ptr<DefaultDiskCacheBucket> makeBucket(DiskCachePolicy policy = DiskCachePolicy::unlimited(),
                                                     const std::string& folder = "plugin") {
    return DefaultDiskCacheBucket::make("com.example.plugin", root / folder, policy,
                                        kivo::platform::async::MainActor::executor());
  }
  template <class T>
  T run(kivo::platform::async::Task<T> task) {
    return await(mainActor, std::move(task));
  }
  fs::path objectPath(const std::string& key, const std::string& folder = "plugin") const {
    return root / folder / "objects" / (sha256Hex(key) + ".bin");
  }
  DiskCacheManifest manifest(const std::string& folder = "plugin") const {
    auto decoded = decodeDiskCacheManifest(readFile(root / folder / "manifest.json"));
    EXPECT_TRUE(decoded.has_value());
    return decoded.value_or(DiskCacheManifest{});
  }
  DiskCacheEntry entryOf(const std::string& key) const { return manifest().entries.at(sha256Hex(key)); }

  // Lets delayed manifest saves that are still waiting run out: a sleeping task left on the
  // manual executor would outlive the test.
  void TearDown() override { mainActor.advance(std::chrono::seconds(1)); }

  kivo::platform::async::ScopedMainActor mainActor;
  fs::path root = kivo::test::makeTempDirectory("cache");
};

DiskCacheStoreOptions options(DiskCacheTTL ttl, std::vector<std::string> tags = {}, bool pinned = false) {
  return DiskCacheStoreOptions{ttl, std::move(tags), pinned};
}

}  // namespace

TEST_F(DiskCacheBucketTest, StoringAKeyAgainReplacesAllButTheCreationTime) {
  auto bucket = makeBucket();
  ASSERT_TRUE(run(bucket->store(bytes("abc"), "key", options(DiskCacheTTL::seconds(3600), {"a"}, true))));
  const DiskCacheEntry first = entryOf("key");
  ASSERT_TRUE(run(bucket->store(bytes("abcdef"), "key", options(DiskCacheTTL::never(), {"b"}))));
  ASSERT_TRUE(run(bucket->store(bytes("zz"), "other")));

  EXPECT_EQ(run(bucket->usedBytes()), 8);
  EXPECT_EQ(text(run(bucket->data("key"))), "abcdef");
  const DiskCacheEntry second = entryOf("key");
  EXPECT_EQ(second.createdAt, first.createdAt);
  EXPECT_GT(second.lastAccess, first.lastAccess);
  EXPECT_EQ(second.byteCount, 6);
  EXPECT_EQ(second.tags, std::vector<std::string>{"b"});
  EXPECT_FALSE(second.pinned);
  EXPECT_EQ(second.expiresAt, std::nullopt);
  EXPECT_TRUE(first.expiresAt.has_value());
  EXPECT_EQ(readFile(objectPath("key")), "abcdef");
}

TEST_F(DiskCacheBucketTest, ZeroNegativeOrNaNLifetimesExpireAtOnceUnlessPinned) {
  const double lifetimes[] = {0, -5, std::numeric_limits<double>::quiet_NaN()};
  auto bucket = makeBucket();
  for (double lifetime : lifetimes) {
    EXPECT_TRUE(run(bucket->store(bytes("gone"), "short", options(DiskCacheTTL::seconds(lifetime)))));
    EXPECT_FALSE(fs::exists(objectPath("short")));
    EXPECT_EQ(text(run(bucket->data("short"))), "<none>");

    EXPECT_TRUE(run(bucket->store(bytes("kept"), "pinned", options(DiskCacheTTL::seconds(lifetime), {}, true))));
    EXPECT_EQ(text(run(bucket->data("pinned"))), "kept");
  }
  EXPECT_EQ(run(bucket->usedBytes()), 4);
}

TEST_F(DiskCacheBucketTest, DefaultLifetimeComesFromThePolicy) {
  auto forever = makeBucket(DiskCachePolicy::unlimited(), "forever");
  ASSERT_TRUE(run(forever->store(bytes("x"), "default")));
  ASSERT_TRUE(run(forever->store(bytes("x"), "never", options(DiskCacheTTL::never()))));
  EXPECT_EQ(manifest("forever").entries.at(sha256Hex("default")).expiresAt, std::nullopt);
  EXPECT_EQ(manifest("forever").entries.at(sha256Hex("never")).expiresAt, std::nullopt);

  auto hourly = makeBucket(DiskCachePolicy(std::nullopt, std::nullopt, 3600), "hourly");
  ASSERT_TRUE(run(hourly->store(bytes("x"), "default")));
  const DiskCacheEntry entry = manifest("hourly").entries.at(sha256Hex("default"));
  ASSERT_TRUE(entry.expiresAt.has_value());
  EXPECT_DOUBLE_EQ(*entry.expiresAt - entry.lastAccess, 3600);

  DiskCachePolicy immediate = DiskCachePolicy::unlimited();
  immediate.defaultTTL = -1;  // a setter value is used unchanged
  auto expiring = makeBucket(immediate, "expiring");
  ASSERT_TRUE(run(expiring->store(bytes("x"), "default")));
  EXPECT_EQ(text(run(expiring->data("default"))), "<none>");
}

TEST_F(DiskCacheBucketTest, SizeLimitEvictsLeastRecentlyAccessedUnpinnedDownToTheTarget) {
  auto bucket = makeBucket(DiskCachePolicy(1000, std::nullopt, std::nullopt));
  const std::string quarter(250, 'q');
  for (const char* key : {"k1", "k2", "k3", "k4"}) ASSERT_TRUE(run(bucket->store(bytes(quarter), key)));
  EXPECT_EQ(run(bucket->usedBytes()), 1000);            // at the limit: nothing evicted
  ASSERT_TRUE(run(bucket->fileURL("k1")).has_value());  // k1 becomes the most recently accessed

  ASSERT_TRUE(run(bucket->store(bytes("!"), "k5")));  // 1001: evict k2, then k3 (751 > 750)
  EXPECT_EQ(run(bucket->usedBytes()), 501);
  for (const char* gone : {"k2", "k3"}) EXPECT_FALSE(fs::exists(objectPath(gone))) << gone;
  for (const char* kept : {"k1", "k4", "k5"}) EXPECT_TRUE(fs::exists(objectPath(kept))) << kept;
  EXPECT_EQ(manifest().entries.size(), 3u);
}

TEST_F(DiskCacheBucketTest, PinnedObjectsAreNeverEvicted) {
  auto bucket = makeBucket(DiskCachePolicy(100, std::nullopt, std::nullopt));
  ASSERT_TRUE(run(bucket->store(bytes(std::string(80, 'p')), "pin1", options(DiskCacheTTL::never(), {}, true))));
  ASSERT_TRUE(run(bucket->store(bytes(std::string(10, 'u')), "loose")));
  ASSERT_TRUE(run(bucket->store(bytes(std::string(80, 'p')), "pin2", options(DiskCacheTTL::never(), {}, true))));
  EXPECT_EQ(run(bucket->usedBytes()), 160);
  EXPECT_EQ(text(run(bucket->data("loose"))), "<none>");

  // An unpinned object bigger than the target is evicted by its own store, which still succeeds.
  auto small = makeBucket(DiskCachePolicy(100, std::nullopt, std::nullopt), "small");
  EXPECT_TRUE(run(small->store(bytes(std::string(500, 'b')), "big")));
  EXPECT_EQ(run(small->usedBytes()), 0);
  EXPECT_EQ(text(run(small->data("big"))), "<none>");
}

TEST_F(DiskCacheBucketTest, RemovalsByKeyTagAndAll) {
  auto bucket = makeBucket();
  ASSERT_TRUE(run(bucket->store(bytes("1"), "a", options(DiskCacheTTL::never(), {"caf\xC3\xA9"}, true))));
  ASSERT_TRUE(run(bucket->store(bytes("22"), "b", options(DiskCacheTTL::never(), {"other"}))));
  ASSERT_TRUE(run(bucket->store(bytes("333"), "c")));
  // Keys that differ only in normalisation are different keys.
  ASSERT_TRUE(run(bucket->store(bytes("4444"), "caf\xC3\xA9")));
  EXPECT_EQ(text(run(bucket->data("cafe\xCC\x81"))), "<none>");

  // A tag in the decomposed form matches the composed one; pinned objects go too.
  run(bucket->removeAll(std::string("cafe\xCC\x81")));
  EXPECT_EQ(text(run(bucket->data("a"))), "<none>");
  EXPECT_EQ(run(bucket->usedBytes()), 9);

  // No match writes no manifest.
  fs::remove(root / "plugin" / "manifest.json");
  run(bucket->removeAll(std::string("missing")));
  run(bucket->remove("never-stored"));
  EXPECT_FALSE(fs::exists(root / "plugin" / "manifest.json"));

  run(bucket->remove("b"));
  EXPECT_FALSE(fs::exists(objectPath("b")));
  EXPECT_EQ(manifest().entries.size(), 2u);

  run(bucket->removeAll());
  EXPECT_FALSE(fs::exists(root / "plugin" / "objects"));
  EXPECT_FALSE(fs::exists(root / "plugin" / "manifest.json"));
  EXPECT_TRUE(fs::exists(root / "plugin"));
  EXPECT_EQ(run(bucket->usedBytes()), 0);

  ASSERT_TRUE(run(bucket->store(bytes("back"), "c")));
  EXPECT_EQ(text(run(bucket->data("c"))), "back");
  EXPECT_EQ(manifest().entries.size(), 1u);
}

TEST_F(DiskCacheBucketTest, FirstOperationReconcilesTheFolderWithTheManifest) {
  const fs::path objects = root / "plugin" / "objects";
  const std::string orphan = sha256Hex("orphan");
  const std::string known = sha256Hex("known");
  writeFile(objects / (orphan + ".bin"), "orphan!");
  writeFile(objects / (known + ".bin"), "known");
  writeFile(objects / (known + ".import-0000"), "half an import");
  writeFile(objects / "notes.txt", "stray");
  const auto modified = fs::file_time_type::clock::now() - std::chrono::hours(24);
  fs::last_write_time(objects / (orphan + ".bin"), modified);

  DiskCacheManifest stored;
  stored.entries[known] = DiskCacheEntry{999,
                                         Date::fromTimeIntervalSinceReferenceDate(5),
                                         Date::fromTimeIntervalSinceReferenceDate(6),
                                         std::nullopt,
                                         {"t"},
                                         true};
  stored.entries[sha256Hex("vanished")] = DiskCacheEntry{4, Date(), Date(), std::nullopt, {}, false};
  stored.entries[sha256Hex("expired")] =
      DiskCacheEntry{4, Date(), Date(), Date::fromTimeIntervalSinceReferenceDate(1), {}, false};
  writeFile(objects / (sha256Hex("expired") + ".bin"), "old!");
  writeFile(root / "plugin" / "manifest.json", encodeDiskCacheManifest(stored));

  auto bucket = makeBucket();
  EXPECT_EQ(run(bucket->usedBytes()), 12);  // "orphan!" + "known" (size from disk)
  EXPECT_EQ(fileNames(objects), sorted({known + ".bin", orphan + ".bin"}));

  const DiskCacheManifest rewritten = manifest();
  ASSERT_EQ(rewritten.entries.size(), 2u);
  const DiskCacheEntry& knownEntry = rewritten.entries.at(known);
  EXPECT_EQ(knownEntry.byteCount, 5);
  EXPECT_TRUE(knownEntry.pinned);
  EXPECT_EQ(knownEntry.tags, std::vector<std::string>{"t"});
  const DiskCacheEntry& adopted = rewritten.entries.at(orphan);
  EXPECT_EQ(adopted.createdAt, adopted.lastAccess);
  EXPECT_NEAR(adopted.createdAt.timeIntervalSince(Date::fromTimePoint(std::chrono::file_clock::to_sys(modified))), 0,
              1e-3);
  EXPECT_FALSE(adopted.pinned);
  EXPECT_EQ(text(run(bucket->data("orphan"))), "orphan!");
}

TEST_F(DiskCacheBucketTest, UnreadableManifestIsRebuiltFromTheFiles) {
  writeFile(root / "plugin" / "objects" / (sha256Hex("k") + ".bin"), "data");
  for (const char* document : {"{\"version\":2,\"entries\":{}}", "garbage"}) {
    writeFile(root / "plugin" / "manifest.json", document);
    auto bucket = makeBucket();
    EXPECT_EQ(text(run(bucket->data("k"))), "data");
    EXPECT_EQ(manifest().entries.size(), 1u);
  }
}

TEST_F(DiskCacheBucketTest, AFailedListingKeepsTheManifestIndex) {
  // "objects" is a plain file: the folder can be neither created nor listed.
  writeFile(root / "plugin" / "objects", "not a folder");
  DiskCacheManifest stored;
  stored.entries[sha256Hex("k")] = DiskCacheEntry{7,
                                                  Date::fromTimeIntervalSinceReferenceDate(5),
                                                  Date::fromTimeIntervalSinceReferenceDate(6),
                                                  Date::now() + 3600,
                                                  {"keep"},
                                                  true};
  writeFile(root / "plugin" / "manifest.json", encodeDiskCacheManifest(stored));

  auto bucket = makeBucket();
  EXPECT_EQ(run(bucket->usedBytes()), 7);
  EXPECT_EQ(manifest(), stored);

  CapturedLog log("DiskCacheBucket");
  EXPECT_FALSE(run(bucket->store(bytes("x"), "new")));
  ASSERT_EQ(log.texts().size(), 1u);
  EXPECT_NE(log.texts()[0].find("store failed for com.example.plugin: "), std::string::npos);
  EXPECT_EQ(manifest(), stored);
}

TEST_F(DiskCacheBucketTest, VanishedOrUnreadableObjectsLeaveTheIndexWhenMet) {
  auto bucket = makeBucket();
  ASSERT_TRUE(run(bucket->store(bytes("1234"), "a")));
  ASSERT_TRUE(run(bucket->store(bytes("56"), "b")));
  auto location = run(bucket->fileURL("a"));
  ASSERT_TRUE(location.has_value());
  EXPECT_EQ(*location, objectPath("a"));

  fs::remove(objectPath("a"));
  EXPECT_EQ(run(bucket->fileURL("a")), std::nullopt);
  fs::remove(objectPath("b"));
  fs::create_directory(objectPath("b"));  // there, but not readable as a file
  EXPECT_EQ(text(run(bucket->data("b"))), "<none>");
  EXPECT_EQ(run(bucket->usedBytes()), 0);
  EXPECT_TRUE(manifest().entries.empty());
}

TEST_F(DiskCacheBucketTest, ImportConsumesTheSourceAndReplacesAnEarlierObject) {
  auto bucket = makeBucket();
  ASSERT_TRUE(run(bucket->store(bytes("old"), "doc")));
  const fs::path source = kivo::test::makeTempDirectory("in") / "download.part";
  writeFile(source, "imported content");
  ASSERT_TRUE(run(bucket->importFile(source, "doc", options(DiskCacheTTL::never(), {"dl"}))));
  EXPECT_FALSE(fs::exists(source));
  EXPECT_EQ(text(run(bucket->data("doc"))), "imported content");
  EXPECT_EQ(run(bucket->usedBytes()), 16);
  EXPECT_EQ(entryOf("doc").tags, std::vector<std::string>{"dl"});
  EXPECT_EQ(fileNames(root / "plugin" / "objects"), std::vector<std::string>{sha256Hex("doc") + ".bin"});
}

TEST_F(DiskCacheBucketTest, AFailedInstallGivesTheMovedFileBack) {
  CapturedLog log("DiskCacheBucket");
  auto bucket = makeBucket();
  ASSERT_TRUE(run(bucket->store(bytes("x"), "warmup")));
  // A non-empty folder where the object file should go makes the final rename fail.
  fs::create_directories(objectPath("doc") / "blocker");
  const fs::path source = kivo::test::makeTempDirectory("in") / "download.part";
  writeFile(source, "precious");

  EXPECT_FALSE(run(bucket->importFile(source, "doc")));
  EXPECT_EQ(readFile(source), "precious");
  EXPECT_EQ(fileNames(root / "plugin" / "objects"), sorted({sha256Hex("doc") + ".bin", sha256Hex("warmup") + ".bin"}));
  EXPECT_EQ(run(bucket->usedBytes()), 1);
  ASSERT_EQ(log.texts().size(), 1u);
  EXPECT_NE(log.texts()[0].find("file import failed for com.example.plugin: "), std::string::npos);

  EXPECT_FALSE(run(bucket->importFile(root / "no-such-file", "other")));
  EXPECT_EQ(log.texts().size(), 2u);
}

TEST_F(DiskCacheBucketTest, ImportAcrossFileSystemsCopiesThenDeletesTheSource) {
  const fs::path shared = "/dev/shm";
  struct stat sharedInfo {
  }, rootInfo{};
  if (::stat(shared.c_str(), &sharedInfo) != 0 || ::stat(root.c_str(), &rootInfo) != 0 ||
      sharedInfo.st_dev == rootInfo.st_dev) {
    GTEST_SKIP() << "no second file system to import from";
  }
  const fs::path source = shared / ("kivo-import-" + sha256Hex(root.string()).substr(0, 12));
  writeFile(source, "copied across");
  auto bucket = makeBucket();
  EXPECT_TRUE(run(bucket->importFile(source, "doc")));
  EXPECT_FALSE(fs::exists(source));
  EXPECT_EQ(text(run(bucket->data("doc"))), "copied across");

  // A copy that cannot be installed leaves the source where it was and no temporary file behind.
  writeFile(source, "second");
  fs::create_directories(objectPath("again") / "blocker");
  EXPECT_FALSE(run(bucket->importFile(source, "again")));
  EXPECT_EQ(readFile(source), "second");
  EXPECT_EQ(fileNames(root / "plugin" / "objects"), sorted({sha256Hex("again") + ".bin", sha256Hex("doc") + ".bin"}));
  fs::remove(source);
}

TEST_F(DiskCacheBucketTest, ABucketFolderLinkedOutOfTheRootIsInvalidated) {
  const fs::path outside = kivo::test::makeTempDirectory("outside");
  writeFile(outside / "objects" / (sha256Hex("k") + ".bin"), "secret");
  writeFile(outside / "manifest.json", "{}");
  fs::create_directory_symlink(outside, root / "linked");

  CapturedLog log("DiskCacheBucket");
  auto bucket = makeBucket(DiskCachePolicy::unlimited(), "linked");
  run(bucket->removeAll());
  EXPECT_FALSE(run(bucket->store(bytes("x"), "k")));
  EXPECT_EQ(text(run(bucket->data("k"))), "<none>");
  EXPECT_EQ(run(bucket->usedBytes()), 0);
  EXPECT_EQ(readFile(outside / "objects" / (sha256Hex("k") + ".bin")), "secret");
  EXPECT_EQ(readFile(outside / "manifest.json"), "{}");
  ASSERT_EQ(log.texts().size(), 1u);
  EXPECT_NE(log.texts()[0].find("bucket path escapes cache root, invalidated: " + (root / "linked").string()),
            std::string::npos);

  // The same for an objects folder that leads out of the bucket.
  fs::create_directories(root / "inner");
  fs::create_directory_symlink(outside / "objects", root / "inner" / "objects");
  auto inner = makeBucket(DiskCachePolicy::unlimited(), "inner");
  EXPECT_FALSE(run(inner->store(bytes("x"), "k")));
  EXPECT_EQ(readFile(outside / "objects" / (sha256Hex("k") + ".bin")), "secret");
}

TEST_F(DiskCacheBucketTest, AccessTimesAreSavedHalfASecondAfterTheLastRead) {
  auto bucket = makeBucket();
  ASSERT_TRUE(run(bucket->store(bytes("v"), "k")));
  const Date stored = entryOf("k").lastAccess;

  ASSERT_EQ(text(run(bucket->data("k"))), "v");
  mainActor.advance(300ms);
  ASSERT_EQ(text(run(bucket->data("k"))), "v");  // restarts the wait
  mainActor.advance(300ms);
  EXPECT_EQ(entryOf("k").lastAccess, stored);
  mainActor.advance(200ms);
  EXPECT_GT(entryOf("k").lastAccess, stored);
}

TEST_F(DiskCacheBucketTest, APendingSaveWritesNothingAfterRemoveAllInvalidateOrRelease) {
  auto cleared = makeBucket(DiskCachePolicy::unlimited(), "cleared");
  ASSERT_TRUE(run(cleared->store(bytes("v"), "k")));
  ASSERT_TRUE(run(cleared->fileURL("k")).has_value());
  run(cleared->removeAll());
  mainActor.advance(1s);
  EXPECT_FALSE(fs::exists(root / "cleared" / "manifest.json"));

  for (const bool release : {false, true}) {
    auto bucket = makeBucket();
    ASSERT_TRUE(run(bucket->store(bytes("v"), "k")));
    const std::string before = readFile(root / "plugin" / "manifest.json");
    ASSERT_EQ(text(run(bucket->data("k"))), "v");
    if (release) {
      bucket.reset();
    } else {
      run(bucket->invalidate());
      EXPECT_EQ(text(run(bucket->data("k"))), "<none>");
      EXPECT_FALSE(run(bucket->store(bytes("w"), "k")));
    }
    mainActor.advance(1s);
    EXPECT_EQ(readFile(root / "plugin" / "manifest.json"), before) << release;
    fs::remove_all(root / "plugin");
  }
}

TEST_F(DiskCacheBucketTest, UpdatingThePolicyOfALoadedBucketAppliesItAtOnce) {
  auto bucket = makeBucket();
  ASSERT_TRUE(run(bucket->store(bytes(std::string(300, 'a')), "a")));
  ASSERT_TRUE(run(bucket->store(bytes(std::string(300, 'b')), "b")));
  run(bucket->updatePolicy(DiskCachePolicy(400, std::nullopt, std::nullopt)));
  EXPECT_FALSE(fs::exists(objectPath("a")));
  EXPECT_EQ(manifest().entries.size(), 1u);

  // Before its first operation a bucket only takes the policy.
  auto fresh = makeBucket(DiskCachePolicy::unlimited(), "fresh");
  run(fresh->updatePolicy(DiskCachePolicy::standard()));
  EXPECT_FALSE(fs::exists(root / "fresh"));
}

TEST_F(DiskCacheBucketTest, FoldersAreCreatedPrivate) {
  auto bucket = makeBucket(DiskCachePolicy::unlimited(), "nested/deeper");
  ASSERT_TRUE(run(bucket->store(bytes("v"), "k")));
  for (const fs::path& folder : {root / "nested", root / "nested" / "deeper", root / "nested" / "deeper" / "objects"}) {
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all) << folder;
  }
}
