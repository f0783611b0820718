/*
 * Finds out which vector instructions the processor and operating system support, turns a
 * requested backend into a choice of kernel, and runs the blocked matrix product shared by the
 * matrix kernels. The processor checks run once and keep their answers in function-local statics.
 * matMul settles the backend first, splits the rows into blocks of 16, and has the caller's
 * decoder expand a piece of the matrix into a per-thread buffer. The AVX2 or portable kernel then
 * adds that piece's products to the output, so the output has to be zeroed before the first piece.
 */
#include "KitLocalLMTensors/PanelProduct.hpp"

#include <algorithm>
#include <vector>

#include "KitLocalLMTensors/RuntimeFailure.hpp"

#if KIVO_TENSORS_AVX2
#include <cpuid.h>

#include "KitLocalLMTensors/QuantizedKernelsAVX2.hpp"
#endif

namespace kivo::kit_local_lm_tensors {

bool cpuHasAVX2() {
#if KIVO_TENSORS_AVX2
  static const bool available = [] {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    const bool fma = ecx & (1u << 12);
    const bool osxsave = ecx & (1u << 27);
    const bool f16c = ecx & (1u << 29);
    // OSXSAVE has to be confirmed before xgetbv below, which raises an invalid-opcode fault when
    // the system has not enabled it.
    if (!fma || !osxsave || !f16c) return false;
    // The operating system must save the YMM registers.
    unsigned low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    // Bits 1 and 2 stand for the XMM and YMM state; both must be set, so a value of 2 (XMM alone)
    // is refused.
    if ((low & 6u) != 6u) return false;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
    return (ebx & (1u << 5)) != 0;
  }();
  return available;
#else
  return false;
#endif
}

bool cpuHasAVX512VNNI() {
#if KIVO_TENSORS_AVX512
  static const bool available = [] {
    // Besides requiring AVX2, this guarantees that OSXSAVE was seen, which the xgetbv below
    // depends on.
    if (!cpuHasAVX2()) return false;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
    const bool foundation = ebx & (1u << 16);
    const bool bytesWords = ebx & (1u << 30);
    const bool vnni = ecx & (1u << 11);
    if (!foundation || !bytesWords || !vnni) return false;
    // The operating system must save the opmask and ZMM registers.
    unsigned low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    // 0xe6 is the 0x06 of the AVX2 check plus bits 5 to 7: the opmasks, the upper halves of
    // ZMM0-15, and ZMM16-31.
    return (low & 0xe6u) == 0xe6u;
  }();
  return available;
#else
  return false;
#endif
}

namespace panel {

bool subnormalOperandsAtFullSpeed() {
#if KIVO_TENSORS_AVX2
  static const bool fast = [] {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(0, &eax, &ebx, &ecx, &edx)) return false;
    // "AuthenticAMD", then a base family of 15 with an extended family of 8 or more: Zen.
    if (ebx != 0x68747541u || edx != 0x69746e65u || ecx != 0x444d4163u) return false;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    // Family 0x17, for example, is reported as base 15 plus extended 8, and passes.
    return ((eax >> 8) & 0xfu) == 0xfu && ((eax >> 20) & 0xffu) >= 8;
  }();
  return fast;
#else
  return false;
#endif
}

namespace {

constexpr std::int64_t kRows = 16;
constexpr std::int64_t kTokens = 4;

// Adds to `y` instead of overwriting it. All 16 lanes are summed, but only the first `rows` reach
// the output, so a short last block never writes past its rows.
void productPortable(const float* x, std::int64_t xStride, std::int64_t tokens, const float* block, std::int64_t depth,
                     float* y, std::int64_t yStride, std::int64_t rows) {
  for (std::int64_t t = 0; t < tokens; ++t) {
    float sums[kRows] = {};
    const float* xt = x + t * xStride;
    for (std::int64_t k = 0; k < depth; ++k) {
      const float value = xt[k];
      const float* p = block + k * kRows;
      for (std::int64_t i = 0; i < kRows; ++i) sums[i] += value * p[i];
    }
    float* target = y + t * yStride;
    for (std::int64_t i = 0; i < rows; ++i) target[i] += sums[i];
  }
}

}  // namespace

bool useAVX2(KernelBackend backend) {
  switch (backend) {
    case KernelBackend::Portable:
      return false;
    case KernelBackend::AVX2:
      if (!cpuHasAVX2()) throw RuntimeFailure("this processor or build has no AVX2 kernels");
      return true;
    case KernelBackend::AVX512:
      // True is also right for AVX512: cpuHasAVX512VNNI requires cpuHasAVX2, so code without an
      // AVX-512 form can run its AVX2 one.
      if (!cpuHasAVX512VNNI()) throw RuntimeFailure("this processor or build has no AVX-512 kernels");
      return true;
    case KernelBackend::Automatic:
      return cpuHasAVX2();
  }
  return false;
}

bool useAVX512(KernelBackend backend) {
  // Never throws: a forced AVX512 on a processor without it just gives false here, which is why
  // useAVX2 has to come first.
  return (backend == KernelBackend::Automatic || backend == KernelBackend::AVX512) && cpuHasAVX512VNNI();
}

void forRange(ThreadPool* pool, std::int64_t count, std::int64_t grain,
              const std::function<void(std::int64_t, std::int64_t)>& body) {
  if (pool) {
    pool->parallelFor(count, body, grain);
  } else {
    // Without a pool the body runs once on the calling thread, even for a count of 0, and `grain`
    // has no effect.
    body(0, count);
  }
}

void matMul(std::int64_t rows, std::int64_t columns, std::int64_t depthStep, const Decoder& decode, const float* x,
            std::int64_t tokens, float* y, const KernelOptions& options) {
  const bool avx2 = useAVX2(options.backend);
  std::fill(y, y + tokens * rows, 0.0f);
  // Rounded up: 40 rows make (40 + 15) / 16 = 3 blocks, the last with 8 rows.
  const std::int64_t blocks = (rows + kRows - 1) / kRows;
  // A block covers its own rows of `y` for every token, so threads working on different blocks
  // never add to the same float.
  forRange(options.pool, blocks, 1, [&](std::int64_t firstBlock, std::int64_t endBlock) {
    thread_local std::vector<float> block;
    block.resize(static_cast<std::size_t>(kRows * depthStep));
    for (std::int64_t b = firstBlock; b < endBlock; ++b) {
      const std::int64_t firstRow = b * kRows;
      const std::int64_t count = std::min(kRows, rows - firstRow);
      for (std::int64_t k0 = 0; k0 < columns; k0 += depthStep) {
        const std::int64_t depth = std::min(depthStep, columns - k0);
        // The decoder fills only `count` of the 16 lanes while the kernels multiply all of them;
        // zeroing keeps values of an earlier block out of the unused ones.
        if (count < kRows) std::fill(block.begin(), block.end(), 0.0f);
        decode(firstRow, count, k0, depth, block.data());
        for (std::int64_t t = 0; t < tokens; t += kTokens) {
          // Ten tokens go as groups of 4, 4 and 2; the kernels take at most four.
          const std::int64_t group = std::min(kTokens, tokens - t);
          const float* xs = x + t * columns + k0;
          float* ys = y + t * rows + firstRow;
#if KIVO_TENSORS_AVX2
          if (avx2) {
            avx2::panelProduct(xs, columns, group, block.data(), depth, ys, rows, count);
            continue;
          }
#endif
          productPortable(xs, columns, group, block.data(), depth, ys, rows, count);
        }
      }
    }
  });
  (void)avx2;
}

}  // namespace panel
}  // namespace kivo::kit_local_lm_tensors
