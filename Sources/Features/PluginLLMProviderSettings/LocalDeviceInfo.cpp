/*
 * Takes the processor name, processor count, memory and disk space from Linux's /proc, sysconf and
 * statvfs. current() gathers the raw figures into a Readings, leaving at zero or absent what could
 * not be read. fromReadings() then applies the fallback and the limits without touching the
 * system, so it gives the same snapshot for the same readings. Sizes are multiplied in 128 bits
 * and capped at the target type, so a huge figure saturates instead of wrapping to a wrong one.
 */
#include "PluginLLMProviderSettings/LocalDeviceInfo.hpp"

#include <sys/statvfs.h>
#include <unistd.h>

#include <fstream>
#include <limits>

#include "Platform/Paths/StandardDirectories.hpp"
#include "Platform/Unicode/Whitespace.hpp"

namespace kivo::plugin_llm_provider_settings {

namespace {

// The processor's marketing name: "model name" of /proc/cpuinfo, else the device-tree model that
// ARM boards report.
std::optional<std::string> processorName() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  for (std::string line; std::getline(cpuinfo, line);) {
    if (!line.starts_with("model name")) continue;
    // The first match is enough, as the file repeats the line per processor. The space after the
    // colon stays here, since fromReadings() trims it.
    if (const auto colon = line.find(':'); colon != std::string::npos) return line.substr(colon + 1);
  }
  std::ifstream model("/proc/device-tree/model", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(model)), std::istreambuf_iterator<char>());
  // Device-tree strings end in a zero byte, which trimming whitespace would not remove.
  if (const auto zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
  if (text.empty()) return std::nullopt;
  return text;
}

std::int64_t clamped(unsigned __int128 value) {
  constexpr auto limit = static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(value > limit ? limit : value);
}

unsigned __int128 product(unsigned long long a, unsigned long long b) {
  return static_cast<unsigned __int128>(a) * b;
}

}  // namespace

LocalDeviceInfo LocalDeviceInfo::fromReadings(const Readings& readings) {
  auto chip = readings.chipName ? platform::unicode::trimWhitespaceAndNewlines(*readings.chipName) : std::string();
  return LocalDeviceInfo{chip.empty() ? fallbackChipName : std::move(chip), readings.processorCount,
                         clamped(readings.physicalMemory),
                         readings.availableForImportantUsage ? readings.availableForImportantUsage : readings.available,
                         readings.total};
}

LocalDeviceInfo LocalDeviceInfo::current(const std::optional<std::filesystem::path>& volume) {
  Readings readings;
  readings.chipName = processorName();
  // sysconf reports failure as -1, which becomes a count of 0.
  readings.processorCount = std::max<long>(::sysconf(_SC_NPROCESSORS_CONF), 0);
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages > 0 && pageSize > 0) {
    const auto bytes = product(pages, pageSize);
    readings.physicalMemory = bytes > std::numeric_limits<std::uint64_t>::max()
                                  ? std::numeric_limits<std::uint64_t>::max()
                                  : static_cast<std::uint64_t>(bytes);
  }
  const auto location = volume ? volume : platform::paths::homeDirectory();
  struct statvfs info {};
  if (location && ::statvfs(location->c_str(), &info) == 0) {
    // statvfs counts blocks in units of f_frsize: 1,000 available blocks of 4,096 bytes give
    // 4,096,000 bytes. f_bavail leaves out the blocks reserved for privileged users.
    readings.available = clamped(product(info.f_bavail, info.f_frsize));
    readings.total = clamped(product(info.f_blocks, info.f_frsize));
  }
  return fromReadings(readings);
}

}  // namespace kivo::plugin_llm_provider_settings
