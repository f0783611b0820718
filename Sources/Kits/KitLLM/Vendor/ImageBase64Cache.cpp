/*
 * Keeps encoded images so that equal bytes are not encoded again while their entry stays cached. A
 * fingerprint picks the group, holding() picks the entry within it, and lock_ guards the shared
 * buckets.
 */
#include "KitLLM/Vendor/ImageBase64Cache.hpp"

#include <algorithm>

#include "Platform/Foundation/Encoding.hpp"

namespace kivo::kit_llm {

using platform::foundation::ByteView;

namespace {

// The entry holding exactly these bytes.
auto holding(ByteView bytes) {
  // Captures a view, so the predicate must not outlive the caller's bytes. Different lengths
  // compare unequal.
  return [bytes](const ImageBase64Cache::Entry& entry) {
    return std::equal(entry.data.begin(), entry.data.end(), bytes.begin(), bytes.end());
  };
}

}  // namespace

ImageBase64Cache& ImageBase64Cache::shared() {
  // Never deleted, so it stays usable while other static objects are destroyed at exit.
  static auto* cache = new ImageBase64Cache();
  return *cache;
}

ImageBase64Cache::ImageBase64Cache(std::size_t maxEntries, std::int64_t maxTotalCharacters)
    : entries_(maxEntries, maxTotalCharacters) {}

ImageBase64Cache::Fingerprint ImageBase64Cache::fingerprint(ByteView bytes) noexcept { return Fingerprint::of(bytes); }

std::string ImageBase64Cache::base64(ByteView bytes) {
  if (bytes.empty()) return {};
  const Fingerprint key = fingerprint(bytes);
  // Held through the encoding as well: two threads missing on the same image encode it once, while
  // other callers wait.
  std::lock_guard guard(lock_);
  if (const Entry* cached = entries_.find(key, holding(bytes))) {
    entries_.touch(key);
    // The copy is made before the guard releases the entry.
    return cached->base64;
  }
  std::string text = platform::foundation::base64Encode(bytes);
  entries_.store(key, Entry{platform::foundation::Bytes(bytes.begin(), bytes.end()), text}, holding(bytes));
  return text;
}

void ImageBase64Cache::touch(const Fingerprint& fingerprint) {
  std::lock_guard guard(lock_);
  entries_.touch(fingerprint);
}

void ImageBase64Cache::store(const Fingerprint& fingerprint, ByteView bytes, std::string base64) {
  std::lock_guard guard(lock_);
  entries_.store(fingerprint, Entry{platform::foundation::Bytes(bytes.begin(), bytes.end()), std::move(base64)},
                 holding(bytes));
}

std::size_t ImageBase64Cache::entryCount() const {
  std::lock_guard guard(lock_);
  return entries_.entryCount();
}

std::int64_t ImageBase64Cache::totalCharacters() const {
  // Only base64 text counts, not the image copy: 3,000 image bytes weigh 4,000.
  std::lock_guard guard(lock_);
  return entries_.totalWeight();
}

std::int64_t ImageBase64Cache::useCount(const Fingerprint& fingerprint) const {
  std::lock_guard guard(lock_);
  return entries_.useCount(fingerprint);
}

}  // namespace kivo::kit_llm
