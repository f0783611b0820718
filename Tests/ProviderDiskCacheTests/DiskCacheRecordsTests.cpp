#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ProviderDiskCache/DiskCacheManifest.hpp"
#include "ProviderDiskCache/DiskCachePolicy.hpp"
#include "ProviderDiskCache/DiskCacheTTL.hpp"
#include "ProviderDiskCache/DiskCacheUsageReport.hpp"
#include "ProviderDiskCache/Sha256Hex.hpp"

using namespace kivo::provider_disk_cache;

namespace {
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
using OptInt = std::optional<std::int64_t>;
using OptDouble = std::optional<double>;
}  // namespace

TEST(DiskCachePolicy, InitializerNormalises) {
  struct Case {
    OptInt sizeLimit, targetSize;
    OptDouble defaultTTL;
    OptInt expectedLimit, expectedTarget;
    OptDouble expectedTTL;
  };
  const Case cases[] = {
      {209'715'200, {}, {}, 209'715'200, 157'286'400, {}},
      {1000, 1000, {}, 1000, 750, {}},
      {1000, 999, {}, 1000, 999, {}},
      {1000, -5, {}, 1000, 0, {}},
      {1003, {}, {}, 1003, 750, {}},
      {3, {}, {}, 3, 0, {}},
      {1000, 2000, {}, 1000, 750, {}},
      {{}, 500, 60.0, {}, {}, 60.0},
      {-1, {}, -3.0, 0, 0, 0.0},
      {{}, {}, notANumber, {}, {}, 0.0},
  };
  for (const Case& c : cases) {
    const DiskCachePolicy policy(c.sizeLimit, c.targetSize, c.defaultTTL);
    EXPECT_EQ(policy.sizeLimit, c.expectedLimit);
    EXPECT_EQ(policy.targetSize, c.expectedTarget);
    EXPECT_EQ(policy.defaultTTL, c.expectedTTL);
  }
  EXPECT_EQ(DiskCachePolicy(209'715'200, {}, {}), DiskCachePolicy::standard());
  EXPECT_EQ(DiskCachePolicy::unlimited(), DiskCachePolicy(std::nullopt, std::nullopt, std::nullopt));
  EXPECT_NE(DiskCachePolicy::standard(), DiskCachePolicy::unlimited());
}

TEST(DiskCacheTTL, EqualityComparesPayloadsAsDoubles) {
  EXPECT_NE(DiskCacheTTL::seconds(notANumber), DiskCacheTTL::seconds(notANumber));
  EXPECT_EQ(DiskCacheTTL::useDefault(), DiskCacheTTL::useDefault());
  EXPECT_NE(DiskCacheTTL::seconds(0), DiskCacheTTL::never());
  EXPECT_EQ(DiskCacheTTL::seconds(1.5), DiskCacheTTL::seconds(1.5));
  EXPECT_NE(DiskCacheTTL::seconds(1.5), DiskCacheTTL::seconds(2));
}

TEST(DiskCacheManifest, RoundTripsAndWritesCompactlyWithoutNullExpiry) {
  DiskCacheManifest manifest;
  manifest.entries["a"] = DiskCacheEntry{12,
                                         Date::fromTimeIntervalSinceReferenceDate(794357123.456789),
                                         Date::fromTimeIntervalSinceReferenceDate(794357124.1),
                                         Date::fromTimeIntervalSinceReferenceDate(794360000.25),
                                         {"thumbs", "日本"},
                                         true};
  manifest.entries["b"] = DiskCacheEntry{
      0,    Date::fromTimeIntervalSinceReferenceDate(1), Date::fromTimeIntervalSinceReferenceDate(2), std::nullopt, {},
      false};
  const std::string json = encodeDiskCacheManifest(manifest);
  EXPECT_EQ(json.find('\n'), std::string::npos);
  EXPECT_EQ(json.find(": "), std::string::npos);
  EXPECT_EQ(json.find("null"), std::string::npos);
  EXPECT_NE(json.find("\"version\":1"), std::string::npos);
  EXPECT_EQ(json.find("expiresAt"), json.rfind("expiresAt"));  // only the entry that has one
  EXPECT_EQ(decodeDiskCacheManifest(json), manifest);
}

TEST(DiskCacheManifest, ReadsTolerantlyButDropsIncompleteDocuments) {
  const std::string entry = R"("byteCount":3,"createdAt":10,"lastAccess":11.5,"tags":["x"],"pinned":false)";
  auto withEntry = [](const std::string& members, const std::string& version = "1") {
    return "{\"version\":" + version + ",\"entries\":{\"n\":{" + members + "}}}";
  };

  auto decoded = decodeDiskCacheManifest(withEntry(entry + R"(,"expiresAt":null,"note":"x")") + " ");
  ASSERT_TRUE(decoded.has_value());
  const DiskCacheEntry& read = decoded->entries.at("n");
  EXPECT_EQ(read.expiresAt, std::nullopt);
  EXPECT_EQ(read.createdAt.timeIntervalSinceReferenceDate(), 10);
  EXPECT_EQ(read.lastAccess.timeIntervalSinceReferenceDate(), 11.5);
  EXPECT_EQ(encodeDiskCacheManifest(*decoded).find("note"), std::string::npos);

  const std::string unusable[] = {
      withEntry(entry, "2"),
      withEntry(R"("byteCount":3,"createdAt":10,"lastAccess":11,"pinned":false)"),
      withEntry(R"("byteCount":3,"createdAt":10,"lastAccess":11,"tags":["x"],"pinned":"yes")"),
      withEntry(R"("byteCount":"3","createdAt":10,"lastAccess":11,"tags":[],"pinned":false)"),
      withEntry(entry + R"(,"expiresAt":"soon")"),
      R"({"version":1})",
      R"({"entries":{}})",
      R"({"version":1,"entries":[]})",
      "not json",
      "",
  };
  for (const std::string& json : unusable) EXPECT_FALSE(decodeDiskCacheManifest(json).has_value()) << json;
}

TEST(Sha256Hex, DigestsTheBytesAsGiven) {
  EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_NE(sha256Hex("\xC3\xA9"), sha256Hex("e\xCC\x81"));  // é composed and decomposed
  EXPECT_EQ(sha256Hex("key").size(), 64u);
}

TEST(DiskCacheUsageReport, ComparesBucketsInOrder) {
  const DiskCacheBucketUsage a{"a", 1, 1}, b{"b", 2, 1};
  EXPECT_NE((DiskCacheUsageReport{{a, b}, 3}), (DiskCacheUsageReport{{b, a}, 3}));
  EXPECT_EQ((DiskCacheUsageReport{{a, b}, 3}), (DiskCacheUsageReport{{a, b}, 3}));
  EXPECT_TRUE(DiskCacheUsageReport::empty().buckets.empty());
  EXPECT_EQ(DiskCacheUsageReport::empty().totalBytes, 0);
}
