#include "KitLLM/ImageBase64Cache.hpp"

#include <algorithm>
#include <limits>

#include "Platform/Foundation/Encoding.hpp"

namespace kivo::kit_llm {

using platform::foundation::ByteView;

namespace {

constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) { return a > int64Max - b ? int64Max : a + b; }

std::int64_t lengthOf(const std::string& text) {
  return text.size() > static_cast<std::size_t>(int64Max) ? int64Max : static_cast<std::int64_t>(text.size());
}

bool sameBytes(const platform::foundation::Bytes& stored, ByteView bytes) {
  return std::equal(stored.begin(), stored.end(), bytes.begin(), bytes.end());
}

}  // namespace

ImageBase64Cache& ImageBase64Cache::shared() {
  static auto* cache = new ImageBase64Cache();
  return *cache;
}

ImageBase64Cache::ImageBase64Cache(std::size_t maxEntries, std::int64_t maxTotalCharacters)
    : maxEntries_(maxEntries), maxTotalCharacters_(maxTotalCharacters) {}

ImageBase64Cache::Fingerprint ImageBase64Cache::fingerprint(ByteView bytes) noexcept {
  if (bytes.empty()) return {};
  return {static_cast<std::int64_t>(bytes.size()), std::to_integer<std::uint8_t>(bytes.front()),
          std::to_integer<std::uint8_t>(bytes[bytes.size() / 2]), std::to_integer<std::uint8_t>(bytes.back())};
}

std::string ImageBase64Cache::base64(ByteView bytes) {
  if (bytes.empty()) return {};
  const Fingerprint key = fingerprint(bytes);
  std::lock_guard guard(lock_);
  if (auto bucket = buckets_.find(key); bucket != buckets_.end()) {
    for (const auto& entry : bucket->second) {
      if (sameBytes(entry.data, bytes)) {
        touchLocked(key);
        return entry.base64;
      }
    }
  }
  std::string text = platform::foundation::base64Encode(bytes);
  storeLocked(key, bytes, text);
  return text;
}

void ImageBase64Cache::touch(const Fingerprint& fingerprint) {
  std::lock_guard guard(lock_);
  touchLocked(fingerprint);
}

void ImageBase64Cache::store(const Fingerprint& fingerprint, ByteView bytes, std::string base64) {
  std::lock_guard guard(lock_);
  storeLocked(fingerprint, bytes, std::move(base64));
}

void ImageBase64Cache::touchLocked(const Fingerprint& fingerprint) {
  auto& count = accessOrder_[fingerprint];
  count = saturatingAdd(count, 1);
}

void ImageBase64Cache::storeLocked(const Fingerprint& fingerprint, ByteView bytes, std::string base64) {
  auto& bucket = buckets_[fingerprint];
  const std::int64_t length = lengthOf(base64);
  Entry entry{platform::foundation::Bytes(bytes.begin(), bytes.end()), std::move(base64)};
  auto existing = std::find_if(bucket.begin(), bucket.end(), [&](const Entry& e) { return sameBytes(e.data, bytes); });
  if (existing != bucket.end()) {
    totalCharacters_ -= lengthOf(existing->base64);
    *existing = std::move(entry);
  } else {
    bucket.push_back(std::move(entry));
  }
  totalCharacters_ = saturatingAdd(totalCharacters_, length);
  touchLocked(fingerprint);
  evictLocked();
}

std::size_t ImageBase64Cache::entryCountLocked() const {
  std::size_t count = 0;
  for (const auto& [key, bucket] : buckets_) count += bucket.size();
  return count;
}

void ImageBase64Cache::evictLocked() {
  while (entryCountLocked() > maxEntries_ || totalCharacters_ > maxTotalCharacters_) {
    if (accessOrder_.empty()) break;
    auto victim = accessOrder_.begin();
    for (auto it = accessOrder_.begin(); it != accessOrder_.end(); ++it) {
      if (it->second < victim->second) victim = it;
    }
    const Fingerprint key = victim->first;
    accessOrder_.erase(victim);
    if (auto bucket = buckets_.find(key); bucket != buckets_.end()) {
      for (const auto& entry : bucket->second) totalCharacters_ -= lengthOf(entry.base64);
      buckets_.erase(bucket);
    }
  }
  if (totalCharacters_ < 0) totalCharacters_ = 0;
}

std::size_t ImageBase64Cache::entryCount() const {
  std::lock_guard guard(lock_);
  return entryCountLocked();
}

std::int64_t ImageBase64Cache::totalCharacters() const {
  std::lock_guard guard(lock_);
  return totalCharacters_;
}

std::int64_t ImageBase64Cache::useCount(const Fingerprint& fingerprint) const {
  std::lock_guard guard(lock_);
  auto it = accessOrder_.find(fingerprint);
  return it == accessOrder_.end() ? 0 : it->second;
}

}  // namespace kivo::kit_llm
