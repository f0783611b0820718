/*
 * Computes softmax attention for one query in plain C++ and picks, once per process, between this
 * form and the AVX2 one. Both take the same Row and use its scores as scratch space, first for the
 * logits and then for their exponentials.
 */
#include "KitLocalLM/AttentionKernels.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "KitLocalLMTensors/KernelOptions.hpp"

namespace kivo::kit_local_lm::attention {

#if KIVO_LOCAL_LM_AVX2
void rowAVX2(const Row& row);
#endif

namespace {

void rowPortable(const Row& row) {
  float maximum = row.sink;
  for (std::int64_t j = 0; j < row.count; ++j) {
    const float* key = row.keys + j * row.stride;
    // Eight running sums, so that the compiler may keep them in vector registers.
    float sums[8] = {};
    std::int64_t i = 0;
    for (; i + 8 <= row.headDim; i += 8) {
      for (int k = 0; k < 8; ++k) sums[k] += row.query[i + k] * key[i + k];
    }
    float total = ((sums[0] + sums[1]) + (sums[2] + sums[3])) + ((sums[4] + sums[5]) + (sums[6] + sums[7]));
    for (; i < row.headDim; ++i) total += row.query[i] * key[i];
    row.scores[j] = total * row.scale;
    maximum = std::max(maximum, row.scores[j]);
  }
  // Subtracting the maximum keeps every exponent at or below zero, so large logits cannot
  // overflow: 2 and 0 become 1 and about 0.135, giving weights of 0.88 and 0.12. A finite sink
  // joins the sum but adds no value, so the keys' weights then total less than one.
  float sum = row.sink == -std::numeric_limits<float>::infinity() ? 0.0f : std::exp(row.sink - maximum);
  for (std::int64_t j = 0; j < row.count; ++j) {
    row.scores[j] = std::exp(row.scores[j] - maximum);
    sum += row.scores[j];
  }
  const float inverse = 1.0f / sum;
  std::fill(row.out, row.out + row.headDim, 0.0f);
  for (std::int64_t j = 0; j < row.count; ++j) {
    const float weight = row.scores[j] * inverse;
    const float* value = row.values + j * row.stride;
    for (std::int64_t d = 0; d < row.headDim; ++d) row.out[d] += weight * value[d];
  }
}

}  // namespace

RowKernel rowKernel() {
  static const RowKernel chosen = [] {
#if KIVO_LOCAL_LM_AVX2
    if (kit_local_lm_tensors::cpuHasAVX2()) return &rowAVX2;
#endif
    return &rowPortable;
  }();
  return chosen;
}

}  // namespace kivo::kit_local_lm::attention
