#pragma once

#include <cstdint>
#include <limits>

namespace kivo::llm_context_fitting {

// a − b held at the limits of the type instead of overflowing (token counts may come from outside).
inline std::int64_t saturatingSubtract(std::int64_t a, std::int64_t b) noexcept {
  std::int64_t result = 0;
  if (__builtin_sub_overflow(a, b, &result))
    return b > 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  return result;
}

// a + b held at the limits of the type.
inline std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) noexcept {
  std::int64_t result = 0;
  if (__builtin_add_overflow(a, b, &result))
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  return result;
}

}  // namespace kivo::llm_context_fitting
