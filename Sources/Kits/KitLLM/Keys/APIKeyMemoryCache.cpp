/*
 * Keeps key lookups in a map guarded by one mutex and hands out copies, so a result stays valid
 * after another thread replaces or removes the entry. Callers pass in the time, and stale entries
 * stay until overwritten or removed.
 */
#include "KitLLM/Keys/APIKeyMemoryCache.hpp"

namespace kivo::kit_llm {

APIKeyMemoryCache& APIKeyMemoryCache::shared() {
  // Never deleted, so threads still running during process exit can use it.
  static auto* cache = new APIKeyMemoryCache();
  return *cache;
}

std::optional<APIKeyMemoryCache::Entry> APIKeyMemoryCache::entry(const std::string& key) const {
  std::lock_guard guard(lock_);
  auto found = entries_.find(key);
  if (found == entries_.end()) return std::nullopt;
  return found->second;
}

std::optional<APIKeyMemoryCache::Entry> APIKeyMemoryCache::freshEntry(const std::string& key,
                                                                      platform::foundation::Date now) const {
  std::lock_guard guard(lock_);
  auto found = entries_.find(key);
  // An entry fetched at 1000 is still fresh at 1600 and stale at 1601.
  if (found == entries_.end() || now - found->second.fetchedAt > freshnessSeconds) return std::nullopt;
  return found->second;
}

void APIKeyMemoryCache::store(const std::string& key, std::string value, platform::foundation::Date now) {
  std::lock_guard guard(lock_);
  entries_[key] = Entry{std::move(value), now};
}

void APIKeyMemoryCache::recordMiss(const std::string& key, platform::foundation::Date now) {
  std::lock_guard guard(lock_);
  entries_[key] = Entry{std::nullopt, now};
}

void APIKeyMemoryCache::remove(const std::string& key) {
  std::lock_guard guard(lock_);
  entries_.erase(key);
}

}  // namespace kivo::kit_llm
