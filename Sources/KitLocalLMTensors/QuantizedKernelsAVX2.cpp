// Built with -mavx2 -mfma -mf16c. It includes no header with inline code of its own beyond the
// intrinsics, so nothing built here for AVX2 can stand in for code the rest of the program calls.
#include "KitLocalLMTensors/QuantizedKernelsAVX2.hpp"

#include <immintrin.h>

#include <cstring>

namespace kivo::kit_local_lm_tensors::avx2 {
namespace {

// Folds the upper half onto the lower until one lane is left: 1 to 8 become 6, 8, 10, 12, then 16
// and 20, then 36.
inline float horizontalSum(__m256 v) {
  const __m128 sum4 = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
  const __m128 sum2 = _mm_add_ps(sum4, _mm_movehl_ps(sum4, sum4));
  return _mm_cvtss_f32(_mm_add_ss(sum2, _mm_movehdup_ps(sum2)));
}

// Scales or biases [first, first + count) of one row as floats.
void decodeScales(ScaleType type, const std::byte* base, std::int64_t first, std::int64_t count, float* out) {
  std::int64_t i = 0;
  switch (type) {
    case ScaleType::F32:
      std::memcpy(out, base + first * 4, static_cast<std::size_t>(count) * 4);
      return;
    case ScaleType::F16:
      // Whole vectors are taken only while eight values remain; the loop after it handles the
      // rest, so nothing beyond count is read or written.
      for (; i + 8 <= count; i += 8) {
        const __m128i halves = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + (first + i) * 2));
        _mm256_storeu_ps(out + i, _mm256_cvtph_ps(halves));
      }
      for (; i < count; ++i) {
        std::uint16_t bits;
        std::memcpy(&bits, base + (first + i) * 2, 2);
        out[i] = _cvtsh_ss(bits);
      }
      return;
    case ScaleType::BF16:
      for (; i + 8 <= count; i += 8) {
        const __m128i halves = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + (first + i) * 2));
        // A bf16 value is the upper half of a 32-bit float, so widening and shifting by 16 is the
        // whole conversion: 0x3F80 becomes 0x3F800000, which is 1.0.
        _mm256_storeu_ps(out + i, _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_cvtepu16_epi32(halves), 16)));
      }
      for (; i < count; ++i) {
        std::uint16_t bits;
        std::memcpy(&bits, base + (first + i) * 2, 2);
        const std::uint32_t wide = static_cast<std::uint32_t>(bits) << 16;
        std::memcpy(out + i, &wide, 4);
      }
      return;
    case ScaleType::E8M0:
      for (; i < count; ++i) {
        const auto exponent = static_cast<std::uint8_t>(base[first + i]);
        // The byte is a biased exponent, so moving it into the float's exponent field gives 2^(e -
        // 127): 128 becomes 2.0. Two bytes need their own pattern: 0xff means NaN, and 0 means
        // 2^-127, a subnormal that the plain shift would turn into zero.
        const std::uint32_t bits = exponent == 0xff ? 0x7fc00000u
                                   : exponent == 0  ? 0x00400000u
                                                    : (std::uint32_t{exponent} << 23);
        std::memcpy(out + i, &bits, 4);
      }
      return;
  }
}

// The scale of each of the eight lanes of chunk `chunk` (lane w holds elements per*w .. per*w+per-1).
inline __m256 laneScales(const float* scales, std::int64_t chunkStart, int perLane, int groupSize) {
  // With 4-bit codes a lane holds 8 elements and a chunk 64. Groups of 32 then span 4 lanes, so
  // lanes 0 to 3 take one scale and lanes 4 to 7 the next; groups of 64 or more cover the chunk
  // with a single scale. The group size must be a multiple of perLane, so that no lane mixes two
  // groups.
  const int lanesPerGroup = groupSize / perLane;
  const std::int64_t firstGroup = chunkStart / groupSize;
  if (lanesPerGroup >= 8) return _mm256_set1_ps(scales[firstGroup]);
  alignas(32) float lanes[8];
  for (int w = 0; w < 8; ++w) lanes[w] = scales[firstGroup + w / lanesPerGroup];
  return _mm256_load_ps(lanes);
}

// Bits 2, 4 or 8 (or mxfp4 codes): eight words at a time, the k-th value of every word in one pass
// against the input interleaved to match.
template <int Bits, bool MXFP4>
float rowDotPowerOfTwo(const QuantizedLayout& layout, const std::uint8_t* row, const float* x, const float* permuted,
                       const float* scales) {
  constexpr int perLane = 32 / Bits;
  constexpr int chunkElements = 8 * perLane;
  const std::int64_t chunks = layout.columns / chunkElements;
  // For mxfp4 the lower three bits select a magnitude in the table below and the fourth is the
  // sign.
  const __m256i mask = _mm256_set1_epi32(MXFP4 ? 7 : (1 << Bits) - 1);
  const __m256i signBit = _mm256_set1_epi32(8);
  const __m256 lut = _mm256_setr_ps(0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 3.0f, 4.0f, 6.0f);
  __m256 total = _mm256_setzero_ps();
  for (std::int64_t c = 0; c < chunks; ++c) {
    __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + c * 32));
    const float* xs = permuted + c * chunkElements;
    __m256 dot0 = _mm256_setzero_ps();
    __m256 dot1 = _mm256_setzero_ps();
    // Two values per pass go to two separate sums, so that consecutive multiply-adds do not wait
    // for each other. perLane is 16, 8 or 4 here, so the step of 2 comes out even.
    for (int k = 0; k < perLane; k += 2) {
      __m256 v0;
      __m256 v1;
      if constexpr (MXFP4) {
        const __m256 m0 = _mm256_permutevar8x32_ps(lut, _mm256_and_si256(words, mask));
        // The shift by 28 moves bit 3 to bit 31, the sign of a float, and the xor applies it. Code
        // 10 (binary 1010) picks entry 2, which is 1.0, and becomes -1.0.
        v0 = _mm256_xor_ps(m0, _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_and_si256(words, signBit), 28)));
        words = _mm256_srli_epi32(words, Bits);
        const __m256 m1 = _mm256_permutevar8x32_ps(lut, _mm256_and_si256(words, mask));
        v1 = _mm256_xor_ps(m1, _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_and_si256(words, signBit), 28)));
        words = _mm256_srli_epi32(words, Bits);
      } else {
        v0 = _mm256_cvtepi32_ps(_mm256_and_si256(words, mask));
        // Brings the next code of every word down to the low bits, where the mask expects it.
        words = _mm256_srli_epi32(words, Bits);
        v1 = _mm256_cvtepi32_ps(_mm256_and_si256(words, mask));
        words = _mm256_srli_epi32(words, Bits);
      }
      dot0 = _mm256_fmadd_ps(v0, _mm256_loadu_ps(xs + k * 8), dot0);
      dot1 = _mm256_fmadd_ps(v1, _mm256_loadu_ps(xs + k * 8 + 8), dot1);
    }
    // The scale is applied once per lane, after the codes are summed, which is possible because
    // all elements of a lane belong to one group.
    total = _mm256_fmadd_ps(_mm256_add_ps(dot0, dot1), laneScales(scales, c * chunkElements, perLane, layout.groupSize),
                            total);
  }
  float sum = horizontalSum(total);
  // Columns that do not fill a chunk are read from x in its original order, as permuteInput leaves
  // them out. With 4 bits and 96 columns, one chunk covers 64 and this loop the other 32.
  for (std::int64_t column = chunks * chunkElements; column < layout.columns; ++column) {
    const unsigned code = extractCode(row, column, Bits);
    const float value = MXFP4 ? kE2M1Values[code] : static_cast<float>(code);
    sum += scales[column / layout.groupSize] * value * x[column];
  }
  return sum;
}

// Bits 3, 5 or 6: 32 values (a whole number of words) decoded at a time.
float rowDotGeneric(const QuantizedLayout& layout, const std::uint8_t* row, const float* x, const float* scales) {
  __m256 total = _mm256_setzero_ps();
  alignas(32) std::int32_t codes[32];
  // Every pass reads 32 columns and uses one scale for them, so the column count and the group
  // size must be multiples of 32. At 3 bits such a block fills exactly 3 words.
  for (std::int64_t block = 0; block < layout.columns; block += 32) {
    for (int j = 0; j < 32; ++j) codes[j] = static_cast<std::int32_t>(extractCode(row, block + j, layout.bits));
    __m256 dot = _mm256_setzero_ps();
    for (int j = 0; j < 32; j += 8) {
      const __m256 values = _mm256_cvtepi32_ps(_mm256_load_si256(reinterpret_cast<const __m256i*>(codes + j)));
      dot = _mm256_fmadd_ps(values, _mm256_loadu_ps(x + block + j), dot);
    }
    total = _mm256_fmadd_ps(dot, _mm256_set1_ps(scales[block / layout.groupSize]), total);
  }
  return horizontalSum(total);
}

}  // namespace

// Must name the same layouts that matVecRows sends to rowDotPowerOfTwo. For these the caller has
// to supply the permuted input; for the others the pointer may be null.
bool usesPermutedInput(const QuantizedLayout& layout) {
  return layout.mxfp4 || layout.bits == 2 || layout.bits == 4 || layout.bits == 8;
}

// Transposes each chunk from eight runs of perLane values to perLane vectors of eight. With 4 bits
// the first vector becomes elements 0, 8, 16 up to 56, the partners of the first code in each
// word. Elements after the last whole chunk are not written.
void permuteInput(const QuantizedLayout& layout, const float* x, float* permuted) {
  const int perLane = 32 / layout.bits;
  const int chunkElements = 8 * perLane;
  const std::int64_t chunks = layout.columns / chunkElements;
  for (std::int64_t c = 0; c < chunks; ++c) {
    const float* source = x + c * chunkElements;
    float* target = permuted + c * chunkElements;
    for (int w = 0; w < 8; ++w) {
      for (int k = 0; k < perLane; ++k) target[k * 8 + w] = source[w * perLane + k];
    }
  }
}

// Computes rows begin to end - 1 and stores each result at its index in the full matrix,
// overwriting y. The scratch buffer needs room for twice groupsPerRow floats and must not be
// shared by threads running at once. The group sums are read only for layouts with biases.
void matVecRows(const QuantizedLayout& layout, const float* x, const float* permuted, const float* groupSums,
                float* scratch, std::int64_t begin, std::int64_t end, float* y) {
  float* scales = scratch;
  float* biases = scratch + layout.groupsPerRow;
  for (std::int64_t r = begin; r < end; ++r) {
    const auto* row = reinterpret_cast<const std::uint8_t*>(layout.packed + r * layout.rowBytes);
    decodeScales(layout.scaleType, layout.scales, r * layout.groupsPerRow, layout.groupsPerRow, scales);
    float result;
    if (layout.mxfp4) {
      result = rowDotPowerOfTwo<4, true>(layout, row, x, permuted, scales);
    } else {
      switch (layout.bits) {
        case 2:
          result = rowDotPowerOfTwo<2, false>(layout, row, x, permuted, scales);
          break;
        case 4:
          result = rowDotPowerOfTwo<4, false>(layout, row, x, permuted, scales);
          break;
        case 8:
          result = rowDotPowerOfTwo<8, false>(layout, row, x, permuted, scales);
          break;
        default:
          result = rowDotGeneric(layout, row, x, scales);
          break;
      }
      // The bias of each group adds bias * (sum of the group's inputs).
      decodeScales(layout.scaleType, layout.biases, r * layout.groupsPerRow, layout.groupsPerRow, biases);
      // With 20 groups, 16 go through the vector loop and the last 4 are added singly.
      __m256 acc = _mm256_setzero_ps();
      std::int64_t g = 0;
      for (; g + 8 <= layout.groupsPerRow; g += 8) {
        acc = _mm256_fmadd_ps(_mm256_loadu_ps(biases + g), _mm256_loadu_ps(groupSums + g), acc);
      }
      result += horizontalSum(acc);
      for (; g < layout.groupsPerRow; ++g) result += biases[g] * groupSums[g];
    }
    y[r] = result;
  }
}

// Multiplies one to four tokens with a panel of up to 16 rows and adds the result to y. Because it
// adds, y must hold zeros or the partial sums of earlier column blocks, and a matrix deeper than
// one block is built up over several calls.
void panelProduct(const float* x, std::int64_t xStride, std::int64_t tokens, const float* panel, std::int64_t depth,
                  float* y, std::int64_t yStride, std::int64_t rows) {
  __m256 acc[4][2];
  for (auto& token : acc) token[0] = token[1] = _mm256_setzero_ps();
  const float* x0 = x;
  // Absent tokens read the first token again, so the loop needs no branch on the token count and
  // touches no memory beyond the input. Their sums are dropped, as the last loop stops at tokens.
  const float* x1 = tokens > 1 ? x + xStride : x;
  const float* x2 = tokens > 2 ? x + 2 * xStride : x;
  const float* x3 = tokens > 3 ? x + 3 * xStride : x;
  for (std::int64_t k = 0; k < depth; ++k) {
    // Two vectors hold weight k of all 16 rows; each token's input k is broadcast and multiplied
    // with both, so one lane gathers one row's dot product.
    const __m256 p0 = _mm256_loadu_ps(panel + k * 16);
    const __m256 p1 = _mm256_loadu_ps(panel + k * 16 + 8);
    __m256 b = _mm256_broadcast_ss(x0 + k);
    acc[0][0] = _mm256_fmadd_ps(b, p0, acc[0][0]);
    acc[0][1] = _mm256_fmadd_ps(b, p1, acc[0][1]);
    b = _mm256_broadcast_ss(x1 + k);
    acc[1][0] = _mm256_fmadd_ps(b, p0, acc[1][0]);
    acc[1][1] = _mm256_fmadd_ps(b, p1, acc[1][1]);
    b = _mm256_broadcast_ss(x2 + k);
    acc[2][0] = _mm256_fmadd_ps(b, p0, acc[2][0]);
    acc[2][1] = _mm256_fmadd_ps(b, p1, acc[2][1]);
    b = _mm256_broadcast_ss(x3 + k);
    acc[3][0] = _mm256_fmadd_ps(b, p0, acc[3][0]);
    acc[3][1] = _mm256_fmadd_ps(b, p1, acc[3][1]);
  }
  for (std::int64_t t = 0; t < tokens; ++t) {
    alignas(32) float sums[16];
    _mm256_store_ps(sums, acc[t][0]);
    _mm256_store_ps(sums + 8, acc[t][1]);
    float* target = y + t * yStride;
    // A panel with fewer than 16 rows still computes all lanes, but only the first `rows` are
    // added, so its unused lanes never reach y.
    for (std::int64_t i = 0; i < rows; ++i) target[i] += sums[i];
  }
}

}  // namespace kivo::kit_local_lm_tensors::avx2
