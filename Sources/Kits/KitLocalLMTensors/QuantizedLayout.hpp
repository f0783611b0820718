#pragma once

#include <cstddef>
#include <cstdint>

namespace kivo::kit_local_lm_tensors {

// The plain description of a quantised matrix that the kernels read. The helpers below have
// internal linkage, so the kernels built for another instruction set keep a copy of their own and
// share no inline code with the rest of the program.
enum class FloatEncoding : int { F32, F16, BF16, E8M0 };

struct QuantizedLayout {
  bool mxfp4 = false;
  int bits = 4;
  int groupSize = 64;
  std::int64_t rows = 0;
  std::int64_t columns = 0;
  std::int64_t rowBytes = 0;      // packed bytes of one row (columns * bits / 8)
  std::int64_t groupsPerRow = 0;  // columns / groupSize
  const std::byte* packed = nullptr;
  const std::byte* scales = nullptr;  // groupsPerRow per row
  const std::byte* biases = nullptr;  // as scales; null for mxfp4
  FloatEncoding scaleType = FloatEncoding::BF16;
};

// Code `column` of a row's bit stream (code j in bits j*bits .. j*bits+bits-1, lowest bit first).
// bits <= 8, so a code spans at most two bytes; the second is read only when the code reaches into
// it, and then it lies inside the row.
static inline unsigned extractCode(const std::uint8_t* row, std::int64_t column, int bits) {
  const std::int64_t bit = column * bits;
  const auto byte = static_cast<std::size_t>(bit >> 3);
  const int shift = static_cast<int>(bit & 7);
  unsigned value = row[byte];
  if (shift + bits > 8) value |= static_cast<unsigned>(row[byte + 1]) << 8;
  return (value >> shift) & ((1u << bits) - 1u);
}

// The e2m1 value of each 4-bit mxfp4 code (sign in bit 3, two exponent bits, one mantissa bit).
static constexpr float kE2M1Values[16] = {0.0f,  0.5f,  1.0f,  1.5f,  2.0f,  3.0f,  4.0f,  6.0f,
                                          -0.0f, -0.5f, -1.0f, -1.5f, -2.0f, -3.0f, -4.0f, -6.0f};

}  // namespace kivo::kit_local_lm_tensors
