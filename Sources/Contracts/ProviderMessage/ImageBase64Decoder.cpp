/*
 * Decodes base64 image texts through a bounded cache. A request is fingerprinted before the lock
 * is taken, then counted, looked up and, on a miss, decoded and stored under it. Both counters are
 * shared state too, but guard themselves.
 */
#include "ProviderMessage/ImageBase64Decoder.hpp"

#include <algorithm>

#include "Platform/Foundation/Encoding.hpp"
#include "Platform/Log/CurrentThread.hpp"

namespace kivo::provider_message {

void DecodeCounter::record() {
  // Asked before locking, so the lock covers just the two numbers that must change together.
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

// Raised to 1 before the cast, since a negative limit would turn into a huge unsigned one.
ImageBase64Decoder::ImageBase64Decoder(std::int64_t maxEntries, std::int64_t maxTotalBytes)
    : entries_(static_cast<std::size_t>(std::max<std::int64_t>(maxEntries, 1)),
               std::max<std::int64_t>(maxTotalBytes, 1)) {}

ImageBase64Decoder::Fingerprint ImageBase64Decoder::fingerprint(std::string_view text) noexcept {
  return Fingerprint::of(text);
}

std::optional<platform::foundation::Bytes> ImageBase64Decoder::decode(std::string_view base64) {
  if (base64.empty()) return std::nullopt;
  const Fingerprint key = fingerprint(base64);
  // Different texts can share a fingerprint: "abcdefgh" and "axcdeygh" agree in length and in
  // first, middle and last byte. Without the full comparison one would get the other's image.
  const auto holding = [base64](const Entry& entry) { return entry.base64 == base64; };
  std::lock_guard guard(lock_);
  decodeCounter_.record();
  if (const Entry* cached = entries_.find(key, holding)) {
    entries_.touch(key);
    return cached->data;
  }
  std::optional<platform::foundation::Bytes> decoded = platform::foundation::base64Decode(base64);
  if (!decoded) return std::nullopt;
  actualDecodeCounter_.record();
  // The cache receives copies, so the caller still gets the bytes if storing them evicts the new
  // entry at once.
  entries_.store(key, Entry{std::string(base64), *decoded}, holding);
  return decoded;
}

void ImageBase64Decoder::removeAll() {
  std::lock_guard guard(lock_);
  entries_.removeAll();
}

ImageBase64Decoder::Statistics ImageBase64Decoder::statistics() const {
  std::lock_guard guard(lock_);
  return Statistics{static_cast<std::int64_t>(entries_.entryCount()), entries_.totalWeight()};
}

std::int64_t ImageBase64Decoder::accessCount(const Fingerprint& fingerprint) const {
  std::lock_guard guard(lock_);
  return entries_.useCount(fingerprint);
}

}  // namespace kivo::provider_message
