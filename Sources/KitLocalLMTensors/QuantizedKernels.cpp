#include "KitLocalLMTensors/QuantizedKernels.hpp"

#include <algorithm>
#include <vector>

#include "KitLocalLMTensors/Dequantize.hpp"
#if KIVO_TENSORS_AVX2
#include <cpuid.h>

#include "KitLocalLMTensors/QuantizedKernelsAVX2.hpp"
#endif
#include "KitLocalLMTensors/RuntimeFailure.hpp"

namespace kivo::kit_local_lm_tensors {
namespace {

constexpr std::int64_t kPanelRows = 16;
constexpr std::int64_t kPanelDepth = 256;  // a multiple of every group size
constexpr std::int64_t kPanelTokens = 4;

bool useAVX2(KernelBackend backend) {
#if !KIVO_TENSORS_AVX2
  if (backend == KernelBackend::AVX2) throw RuntimeFailure("this build has no AVX2 kernels");
  return false;
#endif
  switch (backend) {
    case KernelBackend::Portable:
      return false;
    case KernelBackend::AVX2:
      if (!cpuHasAVX2()) throw RuntimeFailure("this processor has no AVX2");
      return true;
    case KernelBackend::Automatic:
      return cpuHasAVX2();
  }
  return false;
}

void forRange(ThreadPool* pool, std::int64_t count, std::int64_t grain,
              const std::function<void(std::int64_t, std::int64_t)>& body) {
  if (pool) {
    pool->parallelFor(count, body, grain);
  } else {
    body(0, count);
  }
}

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

void panelProductPortable(const float* x, std::int64_t xStride, std::int64_t tokens, const float* panel,
                          std::int64_t depth, float* y, std::int64_t yStride, std::int64_t rows) {
  for (std::int64_t t = 0; t < tokens; ++t) {
    float sums[kPanelRows] = {};
    const float* xt = x + t * xStride;
    for (std::int64_t k = 0; k < depth; ++k) {
      const float value = xt[k];
      const float* p = panel + k * kPanelRows;
      for (std::int64_t i = 0; i < kPanelRows; ++i) sums[i] += value * p[i];
    }
    float* target = y + t * yStride;
    for (std::int64_t i = 0; i < rows; ++i) target[i] += sums[i];
  }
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

bool cpuHasAVX2() {
#if KIVO_TENSORS_AVX2
  static const bool available = [] {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    const bool fma = ecx & (1u << 12);
    const bool osxsave = ecx & (1u << 27);
    const bool f16c = ecx & (1u << 29);
    if (!fma || !osxsave || !f16c) return false;
    // The operating system must save the YMM registers.
    unsigned low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    if ((low & 6u) != 6u) return false;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
    return (ebx & (1u << 5)) != 0;
  }();
  return available;
#else
  return false;
#endif
}

void quantizedMatVec(const QuantizedWeight& weight, std::span<const float> x, std::span<float> y,
                     const KernelOptions& options) {
  const QuantizedLayout& layout = weight.layout();
  if (static_cast<std::int64_t>(x.size()) != layout.columns || static_cast<std::int64_t>(y.size()) != layout.rows) {
    throw RuntimeFailure("matrix-vector sizes do not match the weight");
  }
  const std::vector<float> sums = groupSums(layout, x.data());
  // Enough rows per chunk that a chunk reads tens of kilobytes.
  const std::int64_t grain = std::max<std::int64_t>(1, 32768 / std::max<std::int64_t>(layout.rowBytes, 1));
#if KIVO_TENSORS_AVX2
  if (useAVX2(options.backend)) {
    std::vector<float> permuted;
    if (avx2::usesPermutedInput(layout)) {
      permuted.resize(x.size());
      avx2::permuteInput(layout, x.data(), permuted.data());
    }
    forRange(options.pool, layout.rows, grain, [&](std::int64_t begin, std::int64_t end) {
      thread_local std::vector<float> scratch;
      scratch.resize(static_cast<std::size_t>(2 * layout.groupsPerRow));
      avx2::matVecRows(layout, x.data(), permuted.data(), sums.data(), scratch.data(), begin, end, y.data());
    });
    return;
  }
#else
  useAVX2(options.backend);
#endif
  forRange(options.pool, layout.rows, grain, [&](std::int64_t begin, std::int64_t end) {
    for (std::int64_t r = begin; r < end; ++r)
      y[static_cast<std::size_t>(r)] = rowDotPortable(layout, r, x.data(), sums.data());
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
  const bool avx2 = useAVX2(options.backend);
  std::fill(y.begin(), y.end(), 0.0f);
  const std::int64_t blocks = (layout.rows + kPanelRows - 1) / kPanelRows;
  forRange(options.pool, blocks, 1, [&](std::int64_t firstBlock, std::int64_t endBlock) {
    thread_local std::vector<float> panel;
    panel.resize(static_cast<std::size_t>(kPanelRows * kPanelDepth));
    for (std::int64_t block = firstBlock; block < endBlock; ++block) {
      const std::int64_t firstRow = block * kPanelRows;
      const std::int64_t rows = std::min(kPanelRows, layout.rows - firstRow);
      for (std::int64_t k0 = 0; k0 < layout.columns; k0 += kPanelDepth) {
        const std::int64_t depth = std::min(kPanelDepth, layout.columns - k0);
        // The block's rows, decoded and stored column by column (panel[k * 16 + row]).
        if (rows < kPanelRows) std::fill(panel.begin(), panel.end(), 0.0f);
        for (std::int64_t i = 0; i < rows; ++i) {
          dequantizeRange(layout, firstRow + i, k0, depth, panel.data() + i, kPanelRows);
        }
        for (std::int64_t t = 0; t < tokens; t += kPanelTokens) {
          const std::int64_t count = std::min(kPanelTokens, tokens - t);
          const float* xs = x.data() + t * layout.columns + k0;
          float* ys = y.data() + t * layout.rows + firstRow;
#if KIVO_TENSORS_AVX2
          if (avx2) {
            avx2::panelProduct(xs, layout.columns, count, panel.data(), depth, ys, layout.rows, rows);
            continue;
          }
#endif
          panelProductPortable(xs, layout.columns, count, panel.data(), depth, ys, layout.rows, rows);
        }
      }
    }
  });
}

}  // namespace kivo::kit_local_lm_tensors
