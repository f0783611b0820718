/*
 * Checks expiry, replacement and eviction in the web-fetch cache. Time is passed in on each set
 * and get, so moments around the limits are exact and no test waits. The first test works on the
 * process-wide instance and clears it before and after; the others build their own from an entry
 * limit and a lifetime in seconds.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "PluginWebFetch/WebFetchCache.hpp"

namespace {

using kivo::plugin_web_fetch::CachedContent;
using kivo::plugin_web_fetch::WebFetchCache;
using namespace std::chrono_literals;

const auto t0 = std::chrono::system_clock::time_point{} + 1000000s;

CachedContent entry(const std::string& content, std::chrono::system_clock::time_point fetchedAt) {
  return CachedContent{content, "text/html", 200, 10, 5.0, fetchedAt};
}

TEST(WebFetchCache, EntriesLiveForTheTimeToLiveInclusive) {
  auto& cache = WebFetchCache::shared();
  cache.clear();
  cache.set("https://a", entry("A", t0), t0);
  // Reads at or before the limit must come first, because the read 1 ms past it drops the entry.
  EXPECT_EQ(cache.get("https://a", t0 + 900s), entry("A", t0));
  EXPECT_EQ(cache.get("https://a", t0 - 3600s), entry("A", t0));  // fetched "later" than now: never expires
  EXPECT_EQ(cache.get("https://a", t0 + 900s + 1ms), std::nullopt);
  EXPECT_EQ(cache.get("https://a", t0), std::nullopt);  // that read removed it
  EXPECT_EQ(cache.get("https://A", t0), std::nullopt);
  cache.clear();
}

TEST(WebFetchCache, AFullCacheEvictsTheEarliestFetchOnlyForANewKey) {
  WebFetchCache cache(50, 900);
  // Fetch times fall from t0 + 50 s for k0 to t0 + 1 s for k49, the reverse of insertion order, so
  // evicting by insertion would drop k0 instead.
  for (int i = 0; i < 50; ++i) cache.set("k" + std::to_string(i), entry("v", t0 + std::chrono::seconds(50 - i)), t0);
  // "k49" has the earliest fetch; reading it does not save it.
  ASSERT_TRUE(cache.get("k49", t0 + 60s));
  cache.set("k0", entry("replaced", t0 + 60s), t0 + 60s);  // a replace evicts nothing
  EXPECT_TRUE(cache.get("k49", t0 + 60s));
  cache.set("new", entry("n", t0 + 60s), t0 + 60s);
  EXPECT_EQ(cache.get("k49", t0 + 60s), std::nullopt);
  for (int i = 0; i < 49; ++i) EXPECT_TRUE(cache.get("k" + std::to_string(i), t0 + 60s)) << i;
  EXPECT_EQ(cache.get("k0", t0 + 60s)->content, "replaced");
  EXPECT_TRUE(cache.get("new", t0 + 60s));
}

TEST(WebFetchCache, ExpiredEntriesArePurgedBeforeEvicting) {
  WebFetchCache cache(3, 900);
  cache.set("old1", entry("o", t0), t0);
  cache.set("old2", entry("o", t0), t0);
  cache.set("fresh", entry("f", t0 + 800s), t0 + 800s);
  // Both old entries are now 1000 s old, past the 900 s limit, while "fresh" is 200 s old;
  // dropping the expired ones makes the room.
  cache.set("new", entry("n", t0 + 1000s), t0 + 1000s);
  EXPECT_TRUE(cache.get("fresh", t0 + 1000s));
  EXPECT_TRUE(cache.get("new", t0 + 1000s));
}

TEST(WebFetchCache, ZeroEntriesStoresNothing) {
  WebFetchCache cache(0, 900);
  cache.set("k", entry("v", t0), t0);
  EXPECT_EQ(cache.get("k", t0), std::nullopt);
}

}  // namespace
