#pragma once
// Recent fetch results in memory, by key, so the same URL fetched again within a quarter of an hour
// needs no new request. Callers pass the current time; the cache never reads the clock. Every
// operation holds the cache's own lock for its whole run and calls out to nothing under it.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace kivo::plugin_web_fetch {

struct CachedContent {
  std::string content;
  std::string contentType;
  int statusCode = 0;
  std::int64_t contentSize = 0;
  double duration = 0;  // milliseconds
  std::chrono::system_clock::time_point fetchedAt;

  bool operator==(const CachedContent&) const = default;
};

class WebFetchCache {
 public:
  using TimePoint = std::chrono::system_clock::time_point;

  // The process-wide cache: 50 entries, 900 seconds.
  static WebFetchCache& shared();

  WebFetchCache(int maxEntries, double ttl);

  std::optional<CachedContent> get(const std::string& key, TimePoint now);
  void set(const std::string& key, CachedContent content, TimePoint now);
  void clear();

 private:
  bool isExpired(const CachedContent& entry, TimePoint now) const;

  std::mutex lock_;
  std::unordered_map<std::string, CachedContent> store_;
  const int maxEntries_;
  const double ttl_;
};

}  // namespace kivo::plugin_web_fetch
