#include "ProviderMessage/ImageBase64Decoder.hpp"

#include <algorithm>
#include <limits>

#include "Platform/Foundation/Encoding.hpp"
#include "Platform/Log/CurrentThread.hpp"

namespace kivo::provider_message {

namespace {

std::int64_t byteCount(const platform::foundation::Bytes& data) {
  return static_cast<std::int64_t>(std::min<std::size_t>(data.size(), std::numeric_limits<std::int64_t>::max()));
}

std::int64_t saturatingAdd(std::int64_t lhs, std::int64_t rhs) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(lhs, rhs, &sum)) return sum;
  return rhs > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

}  // namespace

void DecodeCounter::record() {
  const bool onMainThread = platform::log::isMainThread();
  std::lock_guard guard(lock_);
  ++totalCount_;
  if (onMainThread) ++mainThreadHits_;
}

void DecodeCounter::reset() {
  std::lock_guard guard(lock_);
  totalCount_ = 0;
  mainThreadHits_ = 0;
}

std::int64_t DecodeCounter::count() const {
  std::lock_guard guard(lock_);
  return totalCount_;
}

std::int64_t DecodeCounter::mainThreadCount() const {
  std::lock_guard guard(lock_);
  return mainThreadHits_;
}

ImageBase64Decoder& ImageBase64Decoder::shared() {
  static ImageBase64Decoder instance;
  return instance;
}

ImageBase64Decoder::ImageBase64Decoder(std::int64_t maxEntries, std::int64_t maxTotalBytes)
    : maxEntries_(std::max<std::int64_t>(maxEntries, 1)), maxTotalBytes_(std::max<std::int64_t>(maxTotalBytes, 1)) {}

ImageBase64Decoder::Fingerprint ImageBase64Decoder::fingerprint(std::string_view text) noexcept {
  if (text.empty()) return {};
  const auto byteAt = [&](std::size_t index) { return static_cast<std::uint8_t>(text[index]); };
  return Fingerprint{static_cast<std::int64_t>(text.size()), byteAt(0), byteAt(text.size() / 2), byteAt(text.size() - 1)};
}

std::optional<platform::foundation::Bytes> ImageBase64Decoder::decode(std::string_view base64) {
  if (base64.empty()) return std::nullopt;
  const Fingerprint key = fingerprint(base64);
  std::lock_guard guard(lock_);
  decodeCounter_.record();
  if (const auto bucket = buckets_.find(key); bucket != buckets_.end()) {
    for (const Entry& entry : bucket->second) {
      if (entry.base64 == base64) {
        touchLocked(key);
        return entry.data;
      }
    }
  }
  std::optional<platform::foundation::Bytes> decoded = platform::foundation::base64Decode(base64);
  if (!decoded) return std::nullopt;
  actualDecodeCounter_.record();
  storeLocked(key, base64, *decoded);
  return decoded;
}

void ImageBase64Decoder::touchLocked(const Fingerprint& fingerprint) {
  std::int64_t& count = accessOrder_[fingerprint];
  count = saturatingAdd(count, 1);
}

void ImageBase64Decoder::storeLocked(const Fingerprint& fingerprint, std::string_view base64,
                                     platform::foundation::Bytes data) {
  std::vector<Entry>& bucket = buckets_[fingerprint];
  const std::int64_t added = byteCount(data);
  const auto existing = std::find_if(bucket.begin(), bucket.end(), [&](const Entry& entry) { return entry.base64 == base64; });
  if (existing != bucket.end()) {
    totalBytes_ -= byteCount(existing->data);
    existing->data = std::move(data);
  } else {
    bucket.push_back(Entry{std::string(base64), std::move(data)});
  }
  totalBytes_ = saturatingAdd(totalBytes_, added);
  touchLocked(fingerprint);
  evictLocked();
}

std::int64_t ImageBase64Decoder::entryCountLocked() const {
  std::int64_t count = 0;
  for (const auto& [key, bucket] : buckets_) count += static_cast<std::int64_t>(bucket.size());
  return count;
}

void ImageBase64Decoder::evictLocked() {
  while (entryCountLocked() > maxEntries_ || totalBytes_ > maxTotalBytes_) {
    if (accessOrder_.empty()) break;
    const auto victim = std::min_element(accessOrder_.begin(), accessOrder_.end(),
                                         [](const auto& lhs, const auto& rhs) { return lhs.second < rhs.second; });
    const Fingerprint key = victim->first;
    accessOrder_.erase(victim);
    if (const auto bucket = buckets_.find(key); bucket != buckets_.end()) {
      for (const Entry& entry : bucket->second) totalBytes_ -= byteCount(entry.data);
      buckets_.erase(bucket);
    }
  }
  totalBytes_ = std::max<std::int64_t>(totalBytes_, 0);
}

void ImageBase64Decoder::removeAll() {
  std::lock_guard guard(lock_);
  buckets_.clear();
  accessOrder_.clear();
  totalBytes_ = 0;
}

ImageBase64Decoder::Statistics ImageBase64Decoder::statistics() const {
  std::lock_guard guard(lock_);
  return Statistics{entryCountLocked(), totalBytes_};
}

std::int64_t ImageBase64Decoder::accessCount(const Fingerprint& fingerprint) const {
  std::lock_guard guard(lock_);
  const auto found = accessOrder_.find(fingerprint);
  return found == accessOrder_.end() ? 0 : found->second;
}

}  // namespace kivo::provider_message
