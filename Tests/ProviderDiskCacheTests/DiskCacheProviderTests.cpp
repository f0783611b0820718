#include <gtest/gtest.h>

#include <cstdlib>

#include "DiskCacheTestSupport.hpp"
#include "Platform/Async/MainActor.hpp"
#include "ProviderDiskCache/DefaultDiskCacheProvider.hpp"
#include "ProviderDiskCache/Sha256Hex.hpp"
#include "Support/TestEnvironment.hpp"

using namespace kivo::provider_disk_cache;
using namespace disk_cache_test;

namespace {

class DiskCacheProviderTest : public ::testing::Test {
 protected:
  std::shared_ptr<DefaultDiskCacheProvider> makeProvider() {
    return DefaultDiskCacheProvider::make(root, kivo::platform::async::MainActor::executor());
  }
  template <class T>
  T run(kivo::platform::async::Task<T> task) {
    return await(mainActor, std::move(task));
  }

  // Lets delayed manifest saves that are still waiting run out: a sleeping task left on the
  // manual executor would outlive the test.
  void TearDown() override { mainActor.advance(std::chrono::seconds(1)); }

  kivo::platform::async::ScopedMainActor mainActor;
  fs::path root = kivo::test::makeTempDirectory("cache") / "DiskCache";
};

}  // namespace

TEST(BucketDirectoryName, KeepsSafeIdsAndDigestsTheRest) {
  const std::string letters200(200, 'a');
  const std::string letters201(201, 'a');
  const std::pair<std::string, std::string> cases[] = {
      {"alpha_1.beta-2", "alpha_1.beta-2"},
      {"my plugin", "my-plugin-" + sha256Hex("my plugin").substr(0, 8)},
      {"/tmp/x", "tmp-x-" + sha256Hex("/tmp/x").substr(0, 8)},
      {"***", "bucket-" + sha256Hex("***").substr(0, 8)},
      {"_a_", "_a_"},
      {"-a.", "-a."},
      {"a/../b", "a-..-b-" + sha256Hex("a/../b").substr(0, 8)},
      {"", "bucket-" + sha256Hex("").substr(0, 16)},
      {".", "bucket-" + sha256Hex(".").substr(0, 16)},
      {"..", "bucket-" + sha256Hex("..").substr(0, 16)},
      {"...", "..."},
      {"插件.cafe\xCC\x81", "插件.cafe\xCC\x81"},  // letters and marks stay
      {"a😀", "a-" + sha256Hex("a😀").substr(0, 8)},
      {letters200, letters200},
      {letters201, "bucket-" + sha256Hex(letters201).substr(0, 16)},
  };
  for (const auto& [id, expected] : cases) EXPECT_EQ(DefaultDiskCacheProvider::bucketDirectoryName(id), expected) << id;
  // 200 user-perceived characters of several bytes each are still under the limit.
  std::string accented;
  for (int i = 0; i < 200; ++i) accented += "e\xCC\x81";
  EXPECT_EQ(DefaultDiskCacheProvider::bucketDirectoryName(accented), accented);
}

TEST_F(DiskCacheProviderTest, OneBucketObjectPerFolderTakingTheLatestPolicy) {
  auto provider = makeProvider();
  auto first = run(provider->bucket("com.example.a", DiskCachePolicy::unlimited()));
  ASSERT_TRUE(run(first->store(bytes(std::string(2000, 'x')), "k")));
  auto second = run(provider->bucket("com.example.a", DiskCachePolicy(1000, std::nullopt, std::nullopt)));
  EXPECT_EQ(first, second);
  EXPECT_EQ(run(first->usedBytes()), 0);  // the new limit applied at once

  // Ids that share a folder name share the bucket of the first.
  auto spaced = run(provider->bucket("x y"));
  EXPECT_EQ(spaced->pluginID(), "x y");
  EXPECT_EQ(std::static_pointer_cast<DefaultDiskCacheBucket>(spaced)->directory(),
            root / DefaultDiskCacheProvider::bucketDirectoryName("x y"));
}

TEST_F(DiskCacheProviderTest, UsageReportReadsTheDiskInFolderOrder) {
  EXPECT_EQ(run(DefaultDiskCacheProvider::make(root / "missing", kivo::platform::async::MainActor::executor())
                    ->usageReport()),
            DiskCacheUsageReport{});
  fs::remove_all(root / "missing");

  auto provider = makeProvider();
  writeFile(root / "c" / "objects" / "one.bin", "12345");
  writeFile(root / "c" / "objects" / "two.import-X", "123");
  fs::create_directories(root / "c" / "objects" / "sub");
  writeFile(root / "a" / "objects" / "x.bin", "1");
  fs::create_directories(root / "b");
  writeFile(root / "plain-file", "ignored");

  const DiskCacheUsageReport report = run(provider->usageReport());
  const DiskCacheUsageReport expected{{{"a", 1, 1}, {"b", 0, 0}, {"c", 8, 2}}, 9};
  EXPECT_EQ(report, expected);
}

TEST_F(DiskCacheProviderTest, ClearBucketDeletesAnUnrequestedFolderAndEmptiesALiveOne) {
  auto provider = makeProvider();
  writeFile(root / "cold" / "objects" / "x.bin", "x");
  run(provider->clearBucket("cold"));
  EXPECT_FALSE(fs::exists(root / "cold"));

  auto live = run(provider->bucket("live"));
  ASSERT_TRUE(run(live->store(bytes("v"), "k")));
  run(provider->clearBucket("live"));
  EXPECT_TRUE(fs::exists(root / "live"));
  EXPECT_TRUE(fileNames(root / "live").empty());
  EXPECT_EQ(run(provider->bucket("live")), live);
  EXPECT_TRUE(run(live->store(bytes("again"), "k")));
  EXPECT_EQ(text(run(live->data("k"))), "again");
}

TEST_F(DiskCacheProviderTest, ClearAllKillsOldBucketsAndEmptiesTheRoot) {
  auto provider = makeProvider();
  auto old = run(provider->bucket("p"));
  ASSERT_TRUE(run(old->store(bytes("v"), "k")));
  writeFile(root / "stray.txt", "x");

  run(provider->clearAll());
  EXPECT_TRUE(fs::is_directory(root));
  EXPECT_TRUE(fileNames(root).empty());
  EXPECT_FALSE(run(old->store(bytes("v"), "k")));
  EXPECT_EQ(text(run(old->data("k"))), "<none>");

  auto fresh = run(provider->bucket("p"));
  EXPECT_NE(fresh, old);
  EXPECT_TRUE(run(fresh->store(bytes("new"), "k")));
  EXPECT_EQ(text(run(fresh->data("k"))), "new");
}

TEST_F(DiskCacheProviderTest, RootsAreCreatedPrivate) {
  auto provider = makeProvider();
  EXPECT_EQ(provider->cacheRootDirectory(), root);
  EXPECT_EQ(fs::status(root).permissions() & fs::perms::all, fs::perms::owner_all);

  const fs::path defaultRoot = DefaultDiskCacheProvider::defaultCacheRootDirectory();
  EXPECT_EQ(defaultRoot, fs::path(std::getenv("XDG_CACHE_HOME")) / "com.vorlane.Kivo" / "DiskCache");
  EXPECT_EQ(fs::status(defaultRoot).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(DefaultDiskCacheProvider::make(root / "x" / ".." / "y", kivo::platform::async::MainActor::executor())
                ->cacheRootDirectory(),
            root / "y");
}

TEST_F(DiskCacheProviderTest, ARootThatCannotBeCreatedIsLoggedAndKept) {
  writeFile(root / "file", "x");
  CapturedLog log("ProviderDiskCache");
  auto provider = DefaultDiskCacheProvider::make(root / "file" / "sub", kivo::platform::async::MainActor::executor());
  EXPECT_EQ(provider->cacheRootDirectory(), root / "file" / "sub");
  ASSERT_EQ(log.texts().size(), 1u);
  EXPECT_NE(log.texts()[0].find("Failed to create directory " + (root / "file" / "sub").string() + ": "),
            std::string::npos);
  EXPECT_FALSE(run(run(provider->bucket("p"))->store(bytes("v"), "k")));
  EXPECT_EQ(run(provider->usageReport()), DiskCacheUsageReport::empty());
}

TEST_F(DiskCacheProviderTest, WorksOnItsOwnSerialExecutors) {
  auto provider = DefaultDiskCacheProvider::make(root);
  auto bucket = run(provider->bucket("threaded"));
  ASSERT_TRUE(run(bucket->store(bytes("v"), "k")));
  EXPECT_EQ(text(run(bucket->data("k"))), "v");
  EXPECT_EQ(run(provider->usageReport()).totalBytes, 1);
  run(provider->clearAll());
  EXPECT_FALSE(run(bucket->store(bytes("v"), "k")));
}
