#include "KitLocalLMTensors/QuantizedKernels.hpp"

#include <algorithm>
#include <vector>

#include "KitLocalLMTensors/Dequantize.hpp"
#include "KitLocalLMTensors/PanelProduct.hpp"
#include "KitLocalLMTensors/RuntimeFailure.hpp"

#if KIVO_TENSORS_AVX2
#include "KitLocalLMTensors/QuantizedKernelsAVX2.hpp"
#endif

namespace kivo::kit_local_lm_tensors {
namespace {

constexpr std::int64_t kPanelDepth = 256;  // a multiple of every group size

// One row times x: per group, scale * (q . x) + bias * sum(x).
float rowDotPortable(const QuantizedLayout& layout, std::int64_t r, const float* x, const float* groupSums) {
  const auto* row = reinterpret_cast<const std::uint8_t*>(layout.packed + r * layout.rowBytes);
  float total = 0.0f;
  for (std::int64_t g = 0; g < layout.groupsPerRow; ++g) {
    const std::int64_t first = g * layout.groupSize;
    const float scale = decodeScale(layout.scaleType, layout.scales, r * layout.groupsPerRow + g);
    float dot = 0.0f;
    if (layout.mxfp4) {
      for (int j = 0; j < layout.groupSize; ++j) dot += kE2M1Values[extractCode(row, first + j, 4)] * x[first + j];
      total += scale * dot;
    } else {
      for (int j = 0; j < layout.groupSize; ++j) {
        dot += static_cast<float>(extractCode(row, first + j, layout.bits)) * x[first + j];
      }
      total += scale * dot + decodeScale(layout.scaleType, layout.biases, r * layout.groupsPerRow + g) * groupSums[g];
    }
  }
  return total;
}

std::vector<float> groupSums(const QuantizedLayout& layout, const float* x) {
  std::vector<float> sums(static_cast<std::size_t>(layout.groupsPerRow));
  for (std::int64_t g = 0; g < layout.groupsPerRow; ++g) {
    float sum = 0.0f;
    for (int j = 0; j < layout.groupSize; ++j) sum += x[g * layout.groupSize + j];
    sums[static_cast<std::size_t>(g)] = sum;
  }
  return sums;
}

}  // namespace

void quantizedMatVec(const QuantizedWeight& weight, std::span<const float> x, std::span<float> y,
                     const KernelOptions& options) {
  const QuantizedLayout& layout = weight.layout();
  if (static_cast<std::int64_t>(x.size()) != layout.columns || static_cast<std::int64_t>(y.size()) != layout.rows) {
    throw RuntimeFailure("matrix-vector sizes do not match the weight");
  }
  const std::vector<float> sums = groupSums(layout, x.data());
  // Enough rows per chunk that a chunk reads tens of kilobytes.
  const std::int64_t grain = std::max<std::int64_t>(2, 32768 / std::max<std::int64_t>(layout.rowBytes, 1));
  if (panel::useAVX2(options.backend)) {
#if KIVO_TENSORS_AVX2
    std::vector<float> permuted;
    if (avx2::usesPermutedInput(layout)) {
      permuted.resize(x.size());
      avx2::permuteInput(layout, x.data(), permuted.data());
    }
    panel::forRange(options.pool, layout.rows, grain, [&](std::int64_t begin, std::int64_t end) {
      thread_local std::vector<float> scratch;
      scratch.resize(static_cast<std::size_t>(2 * layout.groupsPerRow));
      avx2::matVecRows(layout, x.data(), permuted.data(), sums.data(), scratch.data(), begin, end, y.data());
    });
    return;
#endif
  }
  panel::forRange(options.pool, layout.rows, grain, [&](std::int64_t begin, std::int64_t end) {
    for (std::int64_t r = begin; r < end; ++r) {
      y[static_cast<std::size_t>(r)] = rowDotPortable(layout, r, x.data(), sums.data());
    }
  });
}

void quantizedMatMul(const QuantizedWeight& weight, std::span<const float> x, std::int64_t tokens, std::span<float> y,
                     const KernelOptions& options) {
  const QuantizedLayout& layout = weight.layout();
  if (tokens < 0 || static_cast<std::int64_t>(x.size()) / std::max<std::int64_t>(layout.columns, 1) != tokens ||
      static_cast<std::int64_t>(x.size()) != tokens * layout.columns ||
      static_cast<std::int64_t>(y.size()) != tokens * layout.rows) {
    throw RuntimeFailure("matrix product sizes do not match the weight");
  }
  if (tokens == 1) {
    quantizedMatVec(weight, x, y, options);
    return;
  }
  const panel::Decoder decode = [&](std::int64_t firstRow, std::int64_t rows, std::int64_t k0, std::int64_t depth,
                                    float* block) {
    for (std::int64_t i = 0; i < rows; ++i) dequantizeRange(layout, firstRow + i, k0, depth, block + i, 16);
  };
  panel::matMul(layout.rows, layout.columns, kPanelDepth, decode, x.data(), tokens, y.data(), options);
}

}  // namespace kivo::kit_local_lm_tensors
