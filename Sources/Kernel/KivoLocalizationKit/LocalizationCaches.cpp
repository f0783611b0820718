/*
 * Keeps two process-wide, mutex-guarded maps, one for resolved texts and one for parsed catalogs.
 * Neither lookup fills a miss: the value must be handed in by a separate call, so two threads may
 * both work out the same key. The text cache then keeps the first value, while the catalog cache
 * takes the last.
 */
#include "KivoLocalizationKit/LocalizationCaches.hpp"

#include <functional>

namespace kivo::localization_kit {
namespace {

// The shifts mix the earlier seed into each step, so the order of the calls counts.
void combine(std::size_t& seed, const std::string& text) {
  seed ^= std::hash<std::string>{}(text) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

}  // namespace

std::size_t ResultCacheKeyHash::operator()(const ResultCacheKey& key) const noexcept {
  std::size_t seed = 0;
  combine(seed, key.bundlePath);
  combine(seed, key.table);
  combine(seed, key.key);
  combine(seed, key.localeID);
  return seed;
}

std::size_t CatalogCacheKeyHash::operator()(const CatalogCacheKey& key) const noexcept {
  std::size_t seed = 0;
  combine(seed, key.bundlePath);
  combine(seed, key.table);
  return seed;
}

LocalizationResultCache& LocalizationResultCache::shared() {
  static LocalizationResultCache instance;
  return instance;
}

std::optional<std::string> LocalizationResultCache::lookup(const ResultCacheKey& key) const {
  std::lock_guard guard(lock);
  auto found = storage.find(key);
  if (found == storage.end()) return std::nullopt;
  return found->second;
}

void LocalizationResultCache::insert(const ResultCacheKey& key, std::string text) {
  std::lock_guard guard(lock);
  // Leaving here on a duplicate keeps one queue entry per stored key; a second one would later
  // evict a live text too early.
  if (!storage.emplace(key, std::move(text)).second) return;
  insertionOrder.push_back(key);
  while (static_cast<std::int64_t>(insertionOrder.size()) > limit) {
    // The map erase reads the front key by reference, so it must come before the pop.
    storage.erase(insertionOrder.front());
    insertionOrder.pop_front();
  }
}

CatalogCache& CatalogCache::shared() {
  static CatalogCache instance;
  return instance;
}

std::shared_ptr<const StringCatalog> CatalogCache::lookup(const CatalogCacheKey& key) const {
  std::lock_guard guard(lock);
  auto found = storage.find(key);
  return found == storage.end() ? nullptr : found->second;
}

void CatalogCache::store(const CatalogCacheKey& key, std::shared_ptr<const StringCatalog> catalog) {
  std::lock_guard guard(lock);
  storage.insert_or_assign(key, std::move(catalog));
}

}  // namespace kivo::localization_kit
