#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "Platform/Foundation/Date.hpp"

namespace kivo::kit_llm {

// The process-wide memory of API keys read from or written to the keychain, so that repeated
// requests do not touch the keychain. An entry without a value records a miss (the keychain held no
// key). Keys are "<keychain service>\0<storage key>". Every access holds the cache's lock, and only
// for that access.
class APIKeyMemoryCache {
 public:
  struct Entry {
    std::optional<std::string> value;      // absent: a recorded miss
    platform::foundation::Date fetchedAt;  // when the value was read, written or confirmed

    friend bool operator==(const Entry&, const Entry&) = default;
  };

  // Entries are fresh for this long after `fetchedAt` (the limit itself is still fresh).
  static constexpr double freshnessSeconds = 600;

  static APIKeyMemoryCache& shared();

  APIKeyMemoryCache() = default;
  APIKeyMemoryCache(const APIKeyMemoryCache&) = delete;
  APIKeyMemoryCache& operator=(const APIKeyMemoryCache&) = delete;

  // The entry whatever its age.
  std::optional<Entry> entry(const std::string& key) const;
  // The entry while it is fresh at `now`.
  std::optional<Entry> freshEntry(const std::string& key, platform::foundation::Date now) const;
  void store(const std::string& key, std::string value, platform::foundation::Date now);
  void recordMiss(const std::string& key, platform::foundation::Date now);
  void remove(const std::string& key);

 private:
  mutable std::mutex lock_;
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace kivo::kit_llm
