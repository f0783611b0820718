#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "KivoLocalizationKit/StringCatalog.hpp"

namespace kivo::localization_kit {

struct ResultCacheKey {
  std::string bundlePath;
  std::string table;
  std::string key;
  std::string localeID;

  bool operator==(const ResultCacheKey&) const = default;
};

struct CatalogCacheKey {
  std::string bundlePath;
  std::string table;

  bool operator==(const CatalogCacheKey&) const = default;
};

struct ResultCacheKeyHash {
  std::size_t operator()(const ResultCacheKey& key) const noexcept;
};

struct CatalogCacheKeyHash {
  std::size_t operator()(const CatalogCacheKey& key) const noexcept;
};

// Resolved texts, bounded to `limit` entries with first-in-first-out eviction. The first text stored
// under a key stays until it is evicted.
class LocalizationResultCache {
 public:
  static LocalizationResultCache& shared();

  std::optional<std::string> lookup(const ResultCacheKey& key) const;
  void insert(const ResultCacheKey& key, std::string text);

  const std::int64_t limit = 8192;

 private:
  mutable std::mutex lock;
  std::unordered_map<ResultCacheKey, std::string, ResultCacheKeyHash> storage;
  std::deque<ResultCacheKey> insertionOrder;
};

// Parsed catalogs per bundle and table, never evicted.
class CatalogCache {
 public:
  static CatalogCache& shared();

  std::shared_ptr<const StringCatalog> lookup(const CatalogCacheKey& key) const;
  // Replaces whatever another thread stored under the key meanwhile.
  void store(const CatalogCacheKey& key, std::shared_ptr<const StringCatalog> catalog);

 private:
  mutable std::mutex lock;
  std::unordered_map<CatalogCacheKey, std::shared_ptr<const StringCatalog>, CatalogCacheKeyHash> storage;
};

}  // namespace kivo::localization_kit
