#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/Bytes.hpp"
#include "Platform/Foundation/FingerprintBuckets.hpp"

namespace kivo::provider_message {

// Counts calls, and how many of them ran on the main thread. Safe from any thread.
class DecodeCounter {
 public:
  void record();
  void reset();
  std::int64_t count() const;
  std::int64_t mainThreadCount() const;

 private:
  mutable std::mutex lock_;
  std::int64_t totalCount_ = 0;
  std::int64_t mainThreadHits_ = 0;
};

// Turns the base64 images of messages back into bytes and keeps the most used results, so that the
// history that every model request rebuilds is decoded once. Texts are grouped by a cheap
// fingerprint and matched by full text comparison; buckets carry a use count (1 when first stored,
// +1 on every later store or hit). While more than `maxEntries` entries or more than
// `maxTotalBytes` decoded bytes are cached, the bucket with the smallest count leaves as a whole
// (ties: the smallest fingerprint), so a new image can be evicted by its own insertion.
//
// One lock serialises all cache work, the decoding of a miss included: two threads asking for the
// same new image decode it once. Each counter has its own lock, taken under the decoder's.
class ImageBase64Decoder {
 public:
  // The byte count and the first, middle (index count / 2) and last byte of the text's UTF-8
  // bytes; all zero for the empty text.
  using Fingerprint = platform::foundation::ByteFingerprint;

  struct Entry {
    std::string base64;
    platform::foundation::Bytes data;
  };

  struct Statistics {
    std::int64_t entries = 0;
    std::int64_t bytes = 0;

    friend bool operator==(const Statistics&, const Statistics&) = default;
  };

  static constexpr std::int64_t defaultMaxEntries = 16;
  static constexpr std::int64_t defaultMaxTotalBytes = 67108864;  // 64 MiB

  // The process-wide instance with the default limits, created on first use.
  static ImageBase64Decoder& shared();

  // Limits below 1 are raised to 1.
  explicit ImageBase64Decoder(std::int64_t maxEntries = defaultMaxEntries,
                              std::int64_t maxTotalBytes = defaultMaxTotalBytes);
  ImageBase64Decoder(const ImageBase64Decoder&) = delete;
  ImageBase64Decoder& operator=(const ImageBase64Decoder&) = delete;

  // The bytes of a standard base64 text (RFC 4648 alphabet, "=" padding; white space, line breaks
  // and any other character make it invalid), from the cache when possible. Nothing for the empty
  // text (which is neither counted nor looked up) or an invalid one (counted, never remembered, so
  // it is decoded again on the next request).
  std::optional<platform::foundation::Bytes> decode(std::string_view base64);

  static Fingerprint fingerprint(std::string_view text) noexcept;

  // Diagnostics.
  void removeAll();  // the counters keep their values
  Statistics statistics() const;
  std::int64_t accessCount(const Fingerprint& fingerprint) const;                             // 0 when not cached
  const DecodeCounter& decodeCounter() const noexcept { return decodeCounter_; }              // every non-empty request
  const DecodeCounter& actualDecodeCounter() const noexcept { return actualDecodeCounter_; }  // successful decodes
  DecodeCounter& decodeCounter() noexcept { return decodeCounter_; }
  DecodeCounter& actualDecodeCounter() noexcept { return actualDecodeCounter_; }

 private:
  struct EntryWeight {
    std::size_t operator()(const Entry& entry) const noexcept { return entry.data.size(); }
  };

  mutable std::mutex lock_;
  platform::foundation::FingerprintBuckets<Entry, EntryWeight> entries_;
  DecodeCounter decodeCounter_;
  DecodeCounter actualDecodeCounter_;
};

}  // namespace kivo::provider_message
