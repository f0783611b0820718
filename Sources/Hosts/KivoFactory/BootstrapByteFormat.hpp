#pragma once

#include <cstdint>
#include <string>

namespace kivo::kivo_factory {

// Byte counts as a person reads them: "2 GB", "1.5 GB", "512 MB" (powers of two under these unit
// names; no unit below MB and none above GB).
struct BootstrapByteFormat {
  BootstrapByteFormat() = delete;

  static std::string string(std::int64_t bytes);
  // The number part: rounded to one decimal, written without the decimal when that is whole.
  static std::string formatValue(double value);
};

}  // namespace kivo::kivo_factory
