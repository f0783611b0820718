#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "Platform/Foundation/Bytes.hpp"
#include "Platform/Foundation/FingerprintBuckets.hpp"

namespace kivo::kit_llm {

// The base64 text of recently sent images, so that the images of a history are encoded once per
// process rather than on every request. Images are grouped by a cheap fingerprint, matched by full
// byte comparison and counted by use; when more than `maxEntries` images or more than
// `maxTotalCharacters` characters of text are cached, whole fingerprint groups are evicted, the least
// used first (ties: the smallest fingerprint). Every operation locks; safe from any thread.
class ImageBase64Cache {
 public:
  // The length and the first, middle (index count / 2) and last byte; all zero for no bytes.
  using Fingerprint = platform::foundation::ByteFingerprint;

  struct Entry {
    platform::foundation::Bytes data;
    std::string base64;
  };

  static constexpr std::size_t defaultMaxEntries = 24;
  static constexpr std::int64_t defaultMaxTotalCharacters = 48LL * 1'048'576LL;

  // The one instance the request builders share, with the default limits.
  static ImageBase64Cache& shared();

  explicit ImageBase64Cache(std::size_t maxEntries = defaultMaxEntries,
                            std::int64_t maxTotalCharacters = defaultMaxTotalCharacters);
  ImageBase64Cache(const ImageBase64Cache&) = delete;
  ImageBase64Cache& operator=(const ImageBase64Cache&) = delete;

  // Standard base64 of the bytes, without line breaks; encoded at most once while cached. Empty
  // bytes give the empty text and leave the cache alone.
  std::string base64(platform::foundation::ByteView bytes);

  static Fingerprint fingerprint(platform::foundation::ByteView bytes) noexcept;
  // Raises the fingerprint's use count by one.
  void touch(const Fingerprint& fingerprint);
  // Inserts (or replaces the entry with equal bytes), raises the use count and evicts.
  void store(const Fingerprint& fingerprint, platform::foundation::ByteView bytes, std::string base64);

  // For inspection.
  std::size_t entryCount() const;
  std::int64_t totalCharacters() const;
  std::int64_t useCount(const Fingerprint& fingerprint) const;  // 0 when not cached

 private:
  struct EntryWeight {
    std::size_t operator()(const Entry& entry) const noexcept { return entry.base64.size(); }
  };

  mutable std::mutex lock_;
  platform::foundation::FingerprintBuckets<Entry, EntryWeight> entries_;
};

}  // namespace kivo::kit_llm
