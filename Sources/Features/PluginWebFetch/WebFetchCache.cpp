/*
 * Keeps fetched results in a hash map until they outlive the time limit or are displaced by newer
 * ones. A lookup drops the entry it finds stale, while a store first sweeps out every stale entry
 * and then makes room. Age is measured from the entry's own fetch time.
 */
#include "PluginWebFetch/WebFetchCache.hpp"

#include <vector>

namespace kivo::plugin_web_fetch {

WebFetchCache& WebFetchCache::shared() {
  static WebFetchCache cache(50, 900);
  return cache;
}

WebFetchCache::WebFetchCache(int maxEntries, double ttl) : maxEntries_(maxEntries), ttl_(ttl) {}

bool WebFetchCache::isExpired(const CachedContent& entry, TimePoint now) const {
  const double age = std::chrono::duration<double>(now - entry.fetchedAt).count();
  // An entry aged exactly 900 seconds is still served under a 900-second limit.
  return age > ttl_;
}

std::optional<CachedContent> WebFetchCache::get(const std::string& key, TimePoint now) {
  std::lock_guard guard(lock_);
  auto found = store_.find(key);
  if (found == store_.end()) return std::nullopt;
  if (isExpired(found->second, now)) {
    store_.erase(found);
    return std::nullopt;
  }
  return found->second;
}

void WebFetchCache::set(const std::string& key, CachedContent content, TimePoint now) {
  std::lock_guard guard(lock_);
  // Keys are gathered first because erasing inside the range loop would invalidate its iterator.
  std::vector<std::string> expired;
  for (const auto& [storedKey, entry] : store_) {
    if (isExpired(entry, now)) expired.push_back(storedKey);
  }
  for (const auto& expiredKey : expired) store_.erase(expiredKey);
  if (maxEntries_ <= 0) return;
  // Replacing an existing key adds no entry, so nothing is evicted for it.
  if (!store_.contains(key) && store_.size() >= static_cast<std::size_t>(maxEntries_)) {
    auto oldest = store_.begin();
    for (auto it = store_.begin(); it != store_.end(); ++it) {
      if (it->second.fetchedAt < oldest->second.fetchedAt) oldest = it;
    }
    store_.erase(oldest);
  }
  store_.insert_or_assign(key, std::move(content));
}

void WebFetchCache::clear() {
  std::lock_guard guard(lock_);
  store_.clear();
}

}  // namespace kivo::plugin_web_fetch
