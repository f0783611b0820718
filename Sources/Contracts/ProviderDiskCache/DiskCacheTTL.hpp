#pragma once

namespace kivo::provider_disk_cache {

// How long a stored object lives; the bucket turns it into an expiry instant at store time.
struct DiskCacheTTL {
  enum class Kind {
    seconds,     // `value` seconds after the store (a negative value or not-a-number counts as 0)
    useDefault,  // the policy's defaultTTL after the store, or never without one
    never,
  };

  Kind kind = Kind::useDefault;
  double value = 0;  // the payload of `seconds`

  static constexpr DiskCacheTTL seconds(double interval) { return {Kind::seconds, interval}; }
  static constexpr DiskCacheTTL useDefault() { return {Kind::useDefault, 0}; }
  static constexpr DiskCacheTTL never() { return {Kind::never, 0}; }

  // Same case and, for `seconds`, payloads equal as doubles (so a not-a-number is equal to nothing).
  friend constexpr bool operator==(const DiskCacheTTL& lhs, const DiskCacheTTL& rhs) {
    return lhs.kind == rhs.kind && (lhs.kind != Kind::seconds || lhs.value == rhs.value);
  }
};

}  // namespace kivo::provider_disk_cache
