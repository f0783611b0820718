#pragma once

#include <cstdint>

namespace kivo::kivo_factory {

// The outcome of the disk-space gate: enough free space (or no minimum), too little (with both
// numbers, which travel on into the failure report), or no measurement.
class BootstrapSpaceVerdict {
 public:
  enum class Kind { sufficient, insufficient, unknown };

  static BootstrapSpaceVerdict sufficient() { return BootstrapSpaceVerdict(Kind::sufficient, 0, 0); }
  static BootstrapSpaceVerdict insufficient(std::int64_t availableBytes, std::int64_t requiredBytes) {
    return BootstrapSpaceVerdict(Kind::insufficient, availableBytes, requiredBytes);
  }
  static BootstrapSpaceVerdict unknown() { return BootstrapSpaceVerdict(Kind::unknown, 0, 0); }

  Kind kind() const noexcept { return kind_; }
  // The measured and the required bytes of an `insufficient` verdict; 0 for the other cases.
  std::int64_t availableBytes() const noexcept { return availableBytes_; }
  std::int64_t requiredBytes() const noexcept { return requiredBytes_; }

  friend bool operator==(const BootstrapSpaceVerdict&, const BootstrapSpaceVerdict&) = default;

 private:
  BootstrapSpaceVerdict(Kind kind, std::int64_t availableBytes, std::int64_t requiredBytes)
      : kind_(kind), availableBytes_(availableBytes), requiredBytes_(requiredBytes) {}

  Kind kind_;
  std::int64_t availableBytes_;
  std::int64_t requiredBytes_;
};

}  // namespace kivo::kivo_factory
