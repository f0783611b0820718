#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <vector>

namespace kivo::platform::foundation {

// The length and the first, middle (index count / 2) and last byte of a byte sequence (bytes or the
// UTF-8 bytes of a text); all zero for an empty one. Cheap to take; equal contents give equal
// fingerprints, not the other way round.
struct ByteFingerprint {
  std::int64_t count = 0;
  std::uint8_t head = 0;
  std::uint8_t middle = 0;
  std::uint8_t tail = 0;

  friend auto operator<=>(const ByteFingerprint&, const ByteFingerprint&) = default;

  template <class Sequence>
  static ByteFingerprint of(const Sequence& bytes) noexcept {
    if (bytes.empty()) return {};
    const auto byteAt = [&](std::size_t index) { return static_cast<std::uint8_t>(bytes[index]); };
    return {static_cast<std::int64_t>(bytes.size()), byteAt(0), byteAt(bytes.size() / 2), byteAt(bytes.size() - 1)};
  }
};

// The storage of a cache whose entries are grouped by fingerprint and matched within a group by the
// caller's full comparison. Each group has a use count (raised by one on every store and every
// touch, saturating). Every entry weighs `Weight{}(entry)` (a size; counted up to INT64_MAX). While
// more than `maxEntries` entries or more than `maxTotalWeight` in total are kept, the group with
// the smallest use count leaves as a whole (ties: the smallest fingerprint), so a new entry can be
// evicted by its own store. Not synchronised: the owner locks.
template <class Entry, class Weight>
class FingerprintBuckets {
 public:
  FingerprintBuckets(std::size_t maxEntries, std::int64_t maxTotalWeight)
      : maxEntries_(maxEntries), maxTotalWeight_(maxTotalWeight) {}

  // The entry of the fingerprint's group for which `matches` holds, or null.
  template <class Matches>
  const Entry* find(const ByteFingerprint& fingerprint, Matches matches) const {
    const auto bucket = buckets_.find(fingerprint);
    if (bucket == buckets_.end()) return nullptr;
    for (const Entry& entry : bucket->second) {
      if (matches(entry)) return &entry;
    }
    return nullptr;
  }

  void touch(const ByteFingerprint& fingerprint) {
    std::int64_t& count = useCounts_[fingerprint];
    count = saturatingAdd(count, 1);
  }

  // Replaces the group's entry for which `matches` holds, or adds `entry`; then touches the group
  // and evicts.
  template <class Matches>
  void store(const ByteFingerprint& fingerprint, Entry entry, Matches matches) {
    std::vector<Entry>& bucket = buckets_[fingerprint];
    const std::int64_t added = weightOf(entry);
    const auto existing = std::find_if(bucket.begin(), bucket.end(), matches);
    if (existing != bucket.end()) {
      totalWeight_ -= weightOf(*existing);
      *existing = std::move(entry);
    } else {
      bucket.push_back(std::move(entry));
    }
    totalWeight_ = saturatingAdd(totalWeight_, added);
    touch(fingerprint);
    evict();
  }

  void removeAll() {
    buckets_.clear();
    useCounts_.clear();
    totalWeight_ = 0;
  }

  std::size_t entryCount() const {
    std::size_t count = 0;
    for (const auto& [key, bucket] : buckets_) count += bucket.size();
    return count;
  }

  std::int64_t totalWeight() const noexcept { return totalWeight_; }

  // 0 when the group is not kept.
  std::int64_t useCount(const ByteFingerprint& fingerprint) const {
    const auto found = useCounts_.find(fingerprint);
    return found == useCounts_.end() ? 0 : found->second;
  }

 private:
  static std::int64_t weightOf(const Entry& entry) {
    const std::size_t weight = Weight{}(entry);
    return static_cast<std::int64_t>(std::min<std::size_t>(weight, std::numeric_limits<std::int64_t>::max()));
  }

  static std::int64_t saturatingAdd(std::int64_t lhs, std::int64_t rhs) {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(lhs, rhs, &sum)) return sum;
    return rhs > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }

  void evict() {
    while (entryCount() > maxEntries_ || totalWeight_ > maxTotalWeight_) {
      if (useCounts_.empty()) break;
      const auto victim = std::min_element(useCounts_.begin(), useCounts_.end(),
                                           [](const auto& lhs, const auto& rhs) { return lhs.second < rhs.second; });
      const ByteFingerprint key = victim->first;
      useCounts_.erase(victim);
      if (const auto bucket = buckets_.find(key); bucket != buckets_.end()) {
        for (const Entry& entry : bucket->second) totalWeight_ -= weightOf(entry);
        buckets_.erase(bucket);
      }
    }
    totalWeight_ = std::max<std::int64_t>(totalWeight_, 0);
  }

  const std::size_t maxEntries_;
  const std::int64_t maxTotalWeight_;
  std::map<ByteFingerprint, std::vector<Entry>> buckets_;
  std::map<ByteFingerprint, std::int64_t> useCounts_;
  std::int64_t totalWeight_ = 0;
};

}  // namespace kivo::platform::foundation
