/*
 * Computes the same attention row as the portable kernel, with 256-bit vectors and fused
 * multiply-add. It must run only on a processor that has these instructions, which is why callers
 * reach it through rowKernel. Loads and stores are unaligned, so the row's arrays need no special
 * alignment.
 */
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "KitLocalLM/AttentionKernels.hpp"

namespace kivo::kit_local_lm::attention {

namespace {

// With n = 28, the first loop takes 16 products, the second 8 and the scalar loop the last 4, so
// nothing past n is read.
float dot(const float* a, const float* b, std::int64_t n) {
  __m256 sum0 = _mm256_setzero_ps();
  __m256 sum1 = _mm256_setzero_ps();
  std::int64_t i = 0;
  for (; i + 16 <= n; i += 16) {
    sum0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), sum0);
    sum1 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 8), _mm256_loadu_ps(b + i + 8), sum1);
  }
  for (; i + 8 <= n; i += 8) sum0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), sum0);
  const __m256 sum = _mm256_add_ps(sum0, sum1);
  // Folds eight lanes to four, then two, then one.
  __m128 half = _mm_add_ps(_mm256_castps256_ps128(sum), _mm256_extractf128_ps(sum, 1));
  half = _mm_add_ps(half, _mm_movehl_ps(half, half));
  half = _mm_add_ss(half, _mm_shuffle_ps(half, half, 1));
  float total = _mm_cvtss_f32(half);
  for (; i < n; ++i) total += a[i] * b[i];
  return total;
}

}  // namespace

void rowAVX2(const Row& row) {
  float maximum = row.sink;
  for (std::int64_t j = 0; j < row.count; ++j) {
    row.scores[j] = dot(row.query, row.keys + j * row.stride, row.headDim) * row.scale;
    maximum = std::max(maximum, row.scores[j]);
  }
  // Without a sink the sum starts at zero; testing for it also avoids subtracting -inf from -inf
  // when there are no keys, in which case the output stays all zeros.
  float sum = row.sink == -std::numeric_limits<float>::infinity() ? 0.0f : std::exp(row.sink - maximum);
  for (std::int64_t j = 0; j < row.count; ++j) {
    row.scores[j] = std::exp(row.scores[j] - maximum);
    sum += row.scores[j];
  }
  const float inverse = 1.0f / sum;
  std::fill(row.out, row.out + row.headDim, 0.0f);
  for (std::int64_t j = 0; j < row.count; ++j) {
    const __m256 weight = _mm256_set1_ps(row.scores[j] * inverse);
    const float* value = row.values + j * row.stride;
    std::int64_t d = 0;
    for (; d + 8 <= row.headDim; d += 8) {
      _mm256_storeu_ps(row.out + d, _mm256_fmadd_ps(weight, _mm256_loadu_ps(value + d), _mm256_loadu_ps(row.out + d)));
    }
    for (; d < row.headDim; ++d) row.out[d] += row.scores[j] * inverse * value[d];
  }
}

}  // namespace kivo::kit_local_lm::attention
