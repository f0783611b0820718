// Built with -mavx512f -mavx512bw -mavx512vnni -mfma -mf16c; like the AVX2 kernels it includes no
// header with inline code of its own beyond the intrinsics (the scales are decoded by the AVX2
// unit's function).
#include "KitLocalLMTensors/QuantizedKernelsAVX512.hpp"

#include <immintrin.h>

#include <cstring>

#include "KitLocalLMTensors/QuantizedKernelsAVX2.hpp"

namespace kivo::kit_local_lm_tensors::avx512 {
namespace {

// 128 codes (64 bytes) per step: the low nibbles (even elements) and high nibbles (odd ones)
// each meet their int8 input in one dot-product instruction; lane l sums elements 8l .. 8l+7 of
// the step, so it takes the step of block l / 4 and the scale of group (128c + 8l) / groupSize.
template <int Rows>
void rowsDot(const QuantizedLayout& layout, const std::uint8_t* const* rows, const float* x, const std::int8_t* codes,
             const float* steps, float* const* scales, float* out) {
  const std::int64_t chunks = layout.columns / 128;
  const __m512i low = _mm512_set1_epi8(0x0f);
  // Which of four consecutive scales each lane takes.
  alignas(64) std::int32_t lanes[16];
  for (int l = 0; l < 16; ++l) lanes[l] = (8 * l) / layout.groupSize;
  const __m512i pick = _mm512_load_si512(lanes);
  __m512 total[Rows];
  for (int i = 0; i < Rows; ++i) total[i] = _mm512_setzero_ps();
  for (std::int64_t c = 0; c < chunks; ++c) {
    const std::int8_t* input = codes + c * 128;
    const __m512i even =
        _mm512_inserti64x4(_mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(input))),
                           _mm256_loadu_si256(reinterpret_cast<const __m256i*>(input + 64)), 1);
    const __m512i odd =
        _mm512_inserti64x4(_mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(input + 32))),
                           _mm256_loadu_si256(reinterpret_cast<const __m256i*>(input + 96)), 1);
    const __m512 step = _mm512_loadu_ps(steps + c * 16);
    const std::int64_t firstGroup = c * 128 / layout.groupSize;
    for (int i = 0; i < Rows; ++i) {
      const __m512i packed = _mm512_loadu_si512(rows[i] + c * 64);
      const __m512i lo = _mm512_and_si512(packed, low);
      const __m512i hi = _mm512_and_si512(_mm512_srli_epi16(packed, 4), low);
      const __m512i sums = _mm512_dpbusd_epi32(_mm512_dpbusd_epi32(_mm512_setzero_si512(), lo, even), hi, odd);
      const __m512 scale = _mm512_permutexvar_ps(pick, _mm512_castps128_ps512(_mm_loadu_ps(scales[i] + firstGroup)));
      total[i] = _mm512_fmadd_ps(_mm512_cvtepi32_ps(sums), _mm512_mul_ps(scale, step), total[i]);
    }
  }
  for (int i = 0; i < Rows; ++i) {
    float sum = _mm512_reduce_add_ps(total[i]);
    for (std::int64_t column = chunks * 128; column < layout.columns; ++column) {
      sum += scales[i][column / layout.groupSize] * static_cast<float>(extractCode(rows[i], column, 4)) * x[column];
    }
    out[i] = sum;
  }
}

}  // namespace

void int8MatVecRows(const QuantizedLayout& layout, const float* x, const std::int8_t* codes, const float* steps,
                    float* scratch, std::int64_t begin, std::int64_t end, float* y) {
  std::int64_t r = begin;
  for (; r + 2 <= end; r += 2) {
    const std::uint8_t* rows[2] = {reinterpret_cast<const std::uint8_t*>(layout.packed + r * layout.rowBytes),
                                   reinterpret_cast<const std::uint8_t*>(layout.packed + (r + 1) * layout.rowBytes)};
    float* scales[2] = {scratch, scratch + layout.groupsPerRow};
    avx2::decodeScales(layout.scaleType, layout.scales, r * layout.groupsPerRow, 2 * layout.groupsPerRow, scratch);
    rowsDot<2>(layout, rows, x, codes, steps, scales, y + r);
  }
  if (r < end) {
    const std::uint8_t* rows[1] = {reinterpret_cast<const std::uint8_t*>(layout.packed + r * layout.rowBytes)};
    float* scales[1] = {scratch};
    avx2::decodeScales(layout.scaleType, layout.scales, r * layout.groupsPerRow, layout.groupsPerRow, scratch);
    rowsDot<1>(layout, rows, x, codes, steps, scales, y + r);
  }
}

}  // namespace kivo::kit_local_lm_tensors::avx512
