#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "KivoFactory/BootstrapSpaceVerdict.hpp"

namespace kivo::kivo_factory {

// The checks the host makes of the machine before it assembles the kernel: a disk-space gate, so
// that it refuses to start on a nearly full volume rather than failing half way through writing its
// databases, and a raised open-file limit, as the system keeps many files open at once.
struct BootstrapEnvironment {
  BootstrapEnvironment() = delete;

  static constexpr std::int64_t defaultMinimumFreeDiskBytes = 2147483648;  // 2 GiB
  static constexpr std::string_view minimumFreeDiskBytesVariable = "KIVO_MIN_FREE_DISK_BYTES";

  // KIVO_MIN_FREE_DISK_BYTES when it is a strict decimal integer of at least 1 (an optional sign,
  // then digits only, within the signed 64-bit range), else the default.
  static std::int64_t minimumFreeDiskBytes();
  // The same rule applied to a value of the variable (none when it is not set).
  static std::int64_t minimumFreeDiskBytes(std::optional<std::string_view> value);

  // Free bytes of the volume holding `path`, or its nearest existing ancestor when it does not
  // exist yet; none when nothing can be measured.
  static std::optional<std::int64_t> availableCapacity(const std::filesystem::path& path);

  static BootstrapSpaceVerdict spaceVerdict(std::optional<std::int64_t> availableBytes, std::int64_t requiredBytes);
  static BootstrapSpaceVerdict spaceVerdict(const std::filesystem::path& path, std::int64_t requiredBytes);

  // Raises the soft limit of open file descriptors to `target`, never above the hard limit and
  // never lowering it; logs the new limit. Failures are silent.
  static void raiseOpenFileLimit(std::uint64_t target);
  // The soft limit that raising to `target` sets, from the current soft and hard limits (the
  // platform's "unlimited" counts as the largest value); none when the soft limit stays.
  static std::optional<std::uint64_t> openFileLimitToSet(std::uint64_t soft, std::uint64_t hard, std::uint64_t target);
};

}  // namespace kivo::kivo_factory
