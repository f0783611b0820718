/*
 * Multiplies a quantized weight matrix with float inputs, without expanding the whole matrix to
 * floats. For one vector, the sums of the input over each group are computed once, then ranges of
 * rows are spread over the thread pool and run through the AVX2 or the portable row product. For
 * several tokens, blocks of weights are decoded to floats and given to the shared panel product; a
 * single token goes back to the vector path.
 */
#include "KitLocalLMTensors/QuantizedKernels.hpp"

#include <algorithm>
#include <cstring>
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

// The codes of one group times x, a word at a time when the codes fill whole words.
template <int Bits>
float groupDotWords(const std::uint8_t* row, std::int64_t first, int groupSize, const float* x) {
  // With 4 bits a word holds 8 codes, the lowest bits first, and the mask is 15. A group of 64
  // starting at column 64 covers words 8 to 15. Both the start and the group size must be
  // multiples of perWord, or the divisions below would cut codes off.
  constexpr int perWord = 32 / Bits;
  constexpr std::uint32_t mask = (1u << Bits) - 1u;
  float dot = 0.0f;
  for (std::int64_t w = first / perWord; w < (first + groupSize) / perWord; ++w) {
    std::uint32_t word;
    std::memcpy(&word, row + w * 4, 4);
    const float* xs = x + w * perWord;
    for (int k = 0; k < perWord; ++k) dot += static_cast<float>((word >> (k * Bits)) & mask) * xs[k];
  }
  return dot;
}

float groupDot(const QuantizedLayout& layout, const std::uint8_t* row, std::int64_t first, const float* x) {
  switch (layout.bits) {
    case 2:
      return groupDotWords<2>(row, first, layout.groupSize, x);
    case 4:
      return groupDotWords<4>(row, first, layout.groupSize, x);
    case 8:
      return groupDotWords<8>(row, first, layout.groupSize, x);
    default: {
      // Codes of other widths can straddle two words, so each is extracted on its own.
      float dot = 0.0f;
      for (int j = 0; j < layout.groupSize; ++j) {
        dot += static_cast<float>(extractCode(row, first + j, layout.bits)) * x[first + j];
      }
      return dot;
    }
  }
}

// One row times x: per group, scale * (q . x) + bias * sum(x).
float rowDotPortable(const QuantizedLayout& layout, std::int64_t r, const float* x, const float* groupSums) {
  // Scales and biases are numbered across the whole matrix, groupsPerRow to a row, while the codes
  // of each row start at a multiple of rowBytes.
  const auto* row = reinterpret_cast<const std::uint8_t*>(layout.packed + r * layout.rowBytes);
  float total = 0.0f;
  for (std::int64_t g = 0; g < layout.groupsPerRow; ++g) {
    const std::int64_t first = g * layout.groupSize;
    const float scale = decodeScale(layout.scaleType, layout.scales, r * layout.groupsPerRow + g);
    // Here each code stands for a signed value from a table and there is no bias, so the group
    // sums are not used.
    if (layout.mxfp4) {
      float dot = 0.0f;
      for (int j = 0; j < layout.groupSize; ++j) dot += kE2M1Values[extractCode(row, first + j, 4)] * x[first + j];
      total += scale * dot;
    } else {
      // Splitting off the bias keeps the inner loop on bare codes. Codes 1 and 3 with scale 0.5
      // and bias -1 are the weights -0.5 and 0.5; for inputs 2 and 4 both ways give 1: -1 + 2, or
      // 0.5 * 14 - 6.
      total += scale * groupDot(layout, row, first, x) +
               decodeScale(layout.scaleType, layout.biases, r * layout.groupsPerRow + g) * groupSums[g];
    }
  }
  return total;
}

// The sum of x over each group, in a buffer of the calling thread reused from call to call.
const std::vector<float>& groupSums(const QuantizedLayout& layout, const float* x) {
  // The returned reference holds until the same thread calls again. A worker that called this
  // would get a buffer of its own, so the caller computes the sums and passes their address on.
  thread_local std::vector<float> sums;
  sums.resize(static_cast<std::size_t>(layout.groupsPerRow));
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
  const std::vector<float>& sums = groupSums(layout, x.data());
  // Enough rows per chunk that a chunk reads tens of kilobytes.
  const std::int64_t grain = std::max<std::int64_t>(2, 32768 / std::max<std::int64_t>(layout.rowBytes, 1));
  if (panel::useAVX2(options.backend)) {
#if KIVO_TENSORS_AVX2
    if (options.decodeInput == DecodeInput::Int8 && !layout.mxfp4 && layout.bits == 4) {
      thread_local std::vector<std::int8_t> inputCodes;
      thread_local std::vector<float> inputSteps;
      inputCodes.resize(x.size());
      inputSteps.resize(x.size() / 8 + 8);
      avx2::quantizeInput(layout, x.data(), inputCodes.data(), inputSteps.data());
      const std::int8_t* codes = inputCodes.data();
      const float* steps = inputSteps.data();
      panel::forRange(options.pool, layout.rows, grain, [&](std::int64_t begin, std::int64_t end) {
        thread_local std::vector<float> scratch;
        scratch.resize(static_cast<std::size_t>(2 * layout.groupsPerRow));
        avx2::int8MatVecRows(layout, x.data(), codes, steps, sums.data(), scratch.data(), begin, end, y.data());
      });
      return;
    }
    // Thread-local storage is not captured by the lambda: the workers get its address.
    thread_local std::vector<float> permutedInput;
    // Stays null for the widths whose row product reads x directly.
    const float* permuted = nullptr;
    if (avx2::usesPermutedInput(layout)) {
      permutedInput.resize(x.size());
      // The reordering does not depend on the row, so it is done once here for all workers.
      avx2::permuteInput(layout, x.data(), permutedInput.data());
      permuted = permutedInput.data();
    }
    panel::forRange(options.pool, layout.rows, grain, [&](std::int64_t begin, std::int64_t end) {
      thread_local std::vector<float> scratch;
      // matVecRows puts the scales of a row in the first half and its biases in the second. Each
      // thread has its own buffer, so chunks running at once do not overwrite each other.
      scratch.resize(static_cast<std::size_t>(2 * layout.groupsPerRow));
      avx2::matVecRows(layout, x.data(), permuted, sums.data(), scratch.data(), begin, end, y.data());
    });
    return;
#endif
  }
  // Runs when AVX2 is not chosen. Each row writes only its own element of y, so the chunks need no
  // locking.
  panel::forRange(options.pool, layout.rows, grain, [&](std::int64_t begin, std::int64_t end) {
    for (std::int64_t r = begin; r < end; ++r) {
      y[static_cast<std::size_t>(r)] = rowDotPortable(layout, r, x.data(), sums.data());
    }
  });
}

void quantizedMatMul(const QuantizedWeight& weight, std::span<const float> x, std::int64_t tokens, std::span<float> y,
                     const KernelOptions& options) {
  const QuantizedLayout& layout = weight.layout();
  // The quotient is compared first, so a huge token count is refused before it is multiplied by
  // the column count. The product is still needed: 10 values over 4 columns give the quotient 2,
  // but 2 * 4 is not 10. Zero tokens with empty spans pass.
  if (tokens < 0 || static_cast<std::int64_t>(x.size()) / std::max<std::int64_t>(layout.columns, 1) != tokens ||
      static_cast<std::int64_t>(x.size()) != tokens * layout.columns ||
      static_cast<std::int64_t>(y.size()) != tokens * layout.rows) {
    throw RuntimeFailure("matrix product sizes do not match the weight");
  }
  // A single token takes the decode path, so the decodeInput option applies to it as well.
  if (tokens == 1) {
    quantizedMatVec(weight, x, y, options);
    return;
  }
  const panel::Decoder decode = [&](std::int64_t firstRow, std::int64_t rows, std::int64_t k0, std::int64_t depth,
                                    float* block) {
    // Writes row i at a stride of 16, so that weight k of that row lands at block[k * 16 + i]. The
    // 16 weights of one column then lie side by side, as panelProduct loads them.
    for (std::int64_t i = 0; i < rows; ++i) dequantizeRange(layout, firstRow + i, k0, depth, block + i, 16);
  };
  panel::matMul(layout.rows, layout.columns, kPanelDepth, decode, x.data(), tokens, y.data(), options);
}

}  // namespace kivo::kit_local_lm_tensors
