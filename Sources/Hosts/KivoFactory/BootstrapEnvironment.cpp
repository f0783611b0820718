/*
 * Measures free disk space against a configurable minimum and raises the process's open-file
 * limit. The decisions are split from the system calls: the overloads taking plain values hold the
 * rules, and the others only fetch the environment variable, the volume's capacity or the current
 * limits for them. No failure here throws by design of the code; it turns into a default, an
 * unknown verdict or an unchanged limit.
 */
#include "KivoFactory/BootstrapEnvironment.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string>
#include <system_error>

#include "KivoFactory/FactoryLog.hpp"
#include "Platform/Paths/FileOperations.hpp"

namespace kivo::kivo_factory {

namespace fs = std::filesystem;
using platform::log::pub;

namespace {

// An optional single sign, then one or more ASCII digits and nothing else, within int64.
std::optional<std::int64_t> parseStrictDecimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Requiring digits only after the one sign rejects "+", "+-5", " 5" and "5k".
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // `from_chars` accepts a minus but no plus, so a plus is dropped and a minus put back. Parsing
  // the sign with the digits also lets the lowest int64 through, whose magnitude alone would
  // overflow.
  const std::string digits = (negative ? "-" : "") + std::string(text);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

std::int64_t BootstrapEnvironment::minimumFreeDiskBytes() {
  const char* value = std::getenv(std::string(minimumFreeDiskBytesVariable).c_str());
  if (value == nullptr) return minimumFreeDiskBytes(std::nullopt);
  return minimumFreeDiskBytes(std::string_view(value));
}

std::int64_t BootstrapEnvironment::minimumFreeDiskBytes(std::optional<std::string_view> value) {
  if (!value || value->empty()) return defaultMinimumFreeDiskBytes;
  const std::optional<std::int64_t> parsed = parseStrictDecimal(*value);
  // Zero and negative numbers also give the default, so the variable can lower the minimum to 1
  // byte but not switch it off.
  if (!parsed || *parsed < 1) return defaultMinimumFreeDiskBytes;
  return *parsed;
}

std::optional<std::int64_t> BootstrapEnvironment::availableCapacity(const fs::path& path) {
  fs::path candidate = path;
  for (;;) {
    std::error_code error;
    // A lookup error counts as not existing, and the walk goes on upwards. The relative path "a/b"
    // goes to "a", then to the empty path, which is its own parent and ends the loop.
    if (fs::exists(candidate, error)) break;
    fs::path parent = candidate.parent_path();
    if (parent == candidate) return std::nullopt;  // reached the top without finding anything
    candidate = std::move(parent);
  }
  return platform::paths::availableCapacity(candidate);
}

BootstrapSpaceVerdict BootstrapEnvironment::spaceVerdict(std::optional<std::int64_t> availableBytes,
                                                         std::int64_t requiredBytes) {
  // Tested before the requirement, so a missing measurement is unknown even when no minimum is
  // set. Free space equal to the requirement is sufficient.
  if (!availableBytes) return BootstrapSpaceVerdict::unknown();
  if (requiredBytes > 0 && *availableBytes < requiredBytes) {
    return BootstrapSpaceVerdict::insufficient(*availableBytes, requiredBytes);
  }
  return BootstrapSpaceVerdict::sufficient();
}

BootstrapSpaceVerdict BootstrapEnvironment::spaceVerdict(const fs::path& path, std::int64_t requiredBytes) {
  return spaceVerdict(availableCapacity(path), requiredBytes);
}

std::optional<std::uint64_t> BootstrapEnvironment::openFileLimitToSet(std::uint64_t soft, std::uint64_t hard,
                                                                      std::uint64_t target) {
  // With soft 256, hard 4096 and target 8192 the result is 4096; with soft 10000 and the same
  // target it is none, as the limit is never lowered.
  const std::uint64_t limit = std::min(hard, target);
  if (soft >= limit) return std::nullopt;
  return limit;
}

void BootstrapEnvironment::raiseOpenFileLimit(std::uint64_t target) {
  rlimit limits{};
  if (::getrlimit(RLIMIT_NOFILE, &limits) != 0) return;
  // RLIM_INFINITY is the largest rlim_t, so an unlimited hard limit compares as the largest value.
  const std::optional<std::uint64_t> soft = openFileLimitToSet(limits.rlim_cur, limits.rlim_max, target);
  if (!soft) return;
  // Only the soft value changes; the hard limit is written back as read, which an unprivileged
  // process may do.
  limits.rlim_cur = static_cast<rlim_t>(*soft);
  if (::setrlimit(RLIMIT_NOFILE, &limits) != 0) return;
  bootstrapLog().info("Raised RLIMIT_NOFILE to ", pub(*soft));
}

}  // namespace kivo::kivo_factory
