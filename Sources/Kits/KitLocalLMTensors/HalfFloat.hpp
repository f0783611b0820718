/*
 * Converts between float and the two 16-bit formats by working on the bit patterns, with no need
 * for processor support.
 */
#pragma once

#include <bit>
#include <cstdint>

namespace kivo::kit_local_lm_tensors {

// IEEE half and bfloat16 to and from float (round to nearest even; NaN stays NaN).

inline float bfloat16ToFloat(std::uint16_t bits) {
  return std::bit_cast<float>(static_cast<std::uint32_t>(bits) << 16);
}

inline std::uint16_t floatToBFloat16(float value) {
  auto bits = std::bit_cast<std::uint32_t>(value);
  // Setting the top mantissa bit keeps a NaN whose payload sits only in the dropped low bits from
  // turning into infinity.
  if ((bits & 0x7fffffffu) > 0x7f800000u) return static_cast<std::uint16_t>((bits >> 16) | 0x40u);
  // Adding 0x7fff, plus 1 when the kept part is odd, makes a tie carry only from odd: 0x3f808000
  // gives 0x3f80, but 0x3f818000 gives 0x3f82.
  bits += 0x7fffu + ((bits >> 16) & 1u);
  return static_cast<std::uint16_t>(bits >> 16);
}

inline float halfToFloat(std::uint16_t h) {
  const std::uint32_t sign = static_cast<std::uint32_t>(h & 0x8000u) << 16;
  const std::uint32_t exponent = (h >> 10) & 0x1fu;
  std::uint32_t mantissa = h & 0x3ffu;
  if (exponent == 0x1f) return std::bit_cast<float>(sign | 0x7f800000u | (mantissa << 13));
  if (exponent == 0) {
    if (mantissa == 0) return std::bit_cast<float>(sign);
    // Subnormal: value = mantissa * 2^-24.
    const float magnitude = static_cast<float>(mantissa) * 5.9604644775390625e-8f;
    return sign ? -magnitude : magnitude;
  }
  // 112 is the difference of the exponent biases, 127 - 15: half 0x3c00 has exponent 15, which
  // becomes 127, so 1.0.
  return std::bit_cast<float>(sign | ((exponent + 112u) << 23) | (mantissa << 13));
}

inline std::uint16_t floatToHalf(float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  const auto sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000u);
  const std::uint32_t magnitude = bits & 0x7fffffffu;
  if (magnitude > 0x7f800000u) return static_cast<std::uint16_t>(sign | 0x7e00u);
  // The bound is 65520, halfway between the largest half, 65504, and 65536; the tie goes up.
  if (magnitude >= 0x477ff000u) return static_cast<std::uint16_t>(sign | 0x7c00u);  // rounds to infinity
  if (magnitude < 0x38800000u) {
    // Subnormal or zero: round magnitude / 2^-24 to the nearest integer, ties to even.
    const float scaled = std::bit_cast<float>(magnitude) * 16777216.0f;
    auto integer = static_cast<std::uint32_t>(scaled);
    const float rest = scaled - static_cast<float>(integer);
    if (rest > 0.5f || (rest == 0.5f && (integer & 1u))) ++integer;
    // Rounding up to 1024 gives 0x400, the smallest normal half, so the carry needs no special
    // case.
    return static_cast<std::uint16_t>(sign | integer);
  }
  std::uint32_t rounded = magnitude - 0x38000000u;  // rebias 127 -> 15
  // A carry out of the mantissa raises the exponent, which is the correct result.
  rounded += 0xfffu + ((rounded >> 13) & 1u);
  return static_cast<std::uint16_t>(sign | (rounded >> 13));
}

}  // namespace kivo::kit_local_lm_tensors
