#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kivo::provider_storage {

// What the platform's application bundle tells about the program: its identifier and its short
// version text. On Linux the program carries them itself.
struct BundleInfo {
  std::optional<std::string> identifier;
  std::optional<std::string> shortVersion;
};

// "com.vorlane.Kivo" and the project's version.
BundleInfo mainBundle();

// The major version of a version text: its first non-empty "."-separated piece as a decimal integer
// (optional sign; overflow fails), else the fallback.
std::int64_t majorVersion(const std::optional<std::string>& versionText, std::int64_t fallback);

}  // namespace kivo::provider_storage
