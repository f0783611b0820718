#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Foundation/Bytes.hpp"

namespace kivo::kit_llm {

// The base64 text of recently sent images, so that the images of a history are encoded once per
// process rather than on every request. Images are grouped by a cheap fingerprint, matched by full
// byte comparison and counted by use; when more than `maxEntries` images or more than
// `maxTotalCharacters` characters of text are cached, whole fingerprint groups are evicted, the least
// used first (ties: the smallest fingerprint). Every operation locks; safe from any thread.
class ImageBase64Cache {
 public:
  // The length and the first, middle (index count / 2) and last byte; all zero for no bytes.
  struct Fingerprint {
    std::int64_t count = 0;
    std::uint8_t head = 0;
    std::uint8_t middle = 0;
    std::uint8_t tail = 0;

    friend auto operator<=>(const Fingerprint&, const Fingerprint&) = default;
  };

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
  void touchLocked(const Fingerprint& fingerprint);
  void storeLocked(const Fingerprint& fingerprint, platform::foundation::ByteView bytes, std::string base64);
  void evictLocked();
  std::size_t entryCountLocked() const;

  const std::size_t maxEntries_;
  const std::int64_t maxTotalCharacters_;
  mutable std::mutex lock_;
  std::map<Fingerprint, std::vector<Entry>> buckets_;
  std::map<Fingerprint, std::int64_t> accessOrder_;
  std::int64_t totalCharacters_ = 0;
};

}  // namespace kivo::kit_llm
