/*
 * Multiplies quantized matrices by one token's vector or by many tokens at once. For one token, a
 * product is first prepared (group sums, and the input rearranged or rounded for the chosen
 * kernel) and then run over ranges of rows. With one thread the results go straight to the
 * caller's output; with more, threads compute ranges into their own buffers and a commit step
 * copies them out, with shared ownership keeping the prepared state alive for late threads.
 * Several tokens go through panel::matMul, which calls back here to dequantize blocks.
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
#if KIVO_TENSORS_AVX512
#include "KitLocalLMTensors/QuantizedKernelsAVX512.hpp"
#endif

namespace kivo::kit_local_lm_tensors {
namespace {

constexpr std::int64_t kPanelDepth = 256;  // a multiple of every group size

// The codes of one group times x, a word at a time when the codes fill whole words.
template <int Bits>
float groupDotWords(const std::uint8_t* row, std::int64_t first, int groupSize, const float* x) {
  // `first` and `groupSize` must be multiples of this. With 4 bits a word holds 8 codes, so the
  // group of 64 starting at 64 reads words 8 to 15.
  constexpr int perWord = 32 / Bits;
  constexpr std::uint32_t mask = (1u << Bits) - 1u;
  float dot = 0.0f;
  for (std::int64_t w = first / perWord; w < (first + groupSize) / perWord; ++w) {
    std::uint32_t word;
    // memcpy reads the word without asking for 4-byte alignment.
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
    // Codes of 3, 5 or 6 bits do not divide a 32-bit word evenly and can straddle two, so they are
    // extracted one by one.
    default: {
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
  const auto* row = reinterpret_cast<const std::uint8_t*>(layout.packed + r * layout.rowBytes);
  float total = 0.0f;
  for (std::int64_t g = 0; g < layout.groupsPerRow; ++g) {
    const std::int64_t first = g * layout.groupSize;
    // Scales lie row after row: with 8 groups per row, group 2 of row 3 is entry 3 * 8 + 2 = 26.
    // The biases use the same index.
    const float scale = decodeScale(layout.scaleType, layout.scales, r * layout.groupsPerRow + g);
    if (layout.mxfp4) {
      float dot = 0.0f;
      for (int j = 0; j < layout.groupSize; ++j) dot += kE2M1Values[extractCode(row, first + j, 4)] * x[first + j];
      total += scale * dot;
    } else {
      // Summing (scale * q + bias) * x over a group lets the bias out of the sum, so it needs only
      // the group's sum of x, computed once for all rows.
      total += scale * groupDot(layout, row, first, x) +
               decodeScale(layout.scaleType, layout.biases, r * layout.groupsPerRow + g) * groupSums[g];
    }
  }
  return total;
}

// One decode product with its input prepared for the kernel that runs it: the sum of x over each
// group (for the biases) and, for AVX2, x interleaved to match the packed codes or rounded to int8.
// With `ownInput` the product keeps a copy of x, so that a late thread of a redundant pass never
// reads the caller's buffer.
struct PreparedProduct {
  enum class Kind { Portable, Float, Int8, Int8AVX512 };

  const QuantizedLayout* layout = nullptr;
  const float* x = nullptr;
  float* y = nullptr;
  Kind kind = Kind::Portable;
  // Filled only with `ownInput`, and then `x` points into it: a copy of a prepared product would
  // still point at the original's buffer.
  std::vector<float> input;
  std::vector<float> sums;
  std::vector<float> permuted;
  // What permuteInput returned; the AVX2 kernel multiplies its dots by it, and 1 means that
  // nothing has to be scaled back.
  float unscale = 1.0f;
  std::vector<std::int8_t> codes;
  std::vector<float> steps;

  void prepare(const QuantizedWeight& weight, std::span<const float> source, std::span<float> output,
               const KernelOptions& options, bool avx2, bool ownInput) {
    // Only a pointer is kept, so the weight's layout must outlive every run of this product.
    layout = &weight.layout();
    if (ownInput) {
      input.assign(source.begin(), source.end());
      x = input.data();
    } else {
      x = source.data();
    }
    y = output.data();
    sums.resize(static_cast<std::size_t>(layout->groupsPerRow));
    for (std::int64_t g = 0; g < layout->groupsPerRow; ++g) {
      float sum = 0.0f;
      for (int j = 0; j < layout->groupSize; ++j) sum += x[g * layout->groupSize + j];
      sums[static_cast<std::size_t>(g)] = sum;
    }
    // Prepared products are reused from call to call, so the choice and factor of an earlier call
    // must not carry over.
    kind = Kind::Portable;
    unscale = 1.0f;
#if KIVO_TENSORS_AVX2
    if (!avx2) return;
    // The int8 input exists only for 4-bit affine weights; other formats take the float kernel
    // even when Int8 is asked for.
    if (options.decodeInput == DecodeInput::Int8 && !layout->mxfp4 && layout->bits == 4) {
      kind = panel::useAVX512(options.backend) ? Kind::Int8AVX512 : Kind::Int8;
      codes.resize(source.size());
      // quantizeInput writes 8 steps per 64 inputs, so 128 inputs need 16; the buffer has 8 more.
      steps.resize(source.size() / 8 + 8);
      avx2::quantizeInput(*layout, x, codes.data(), steps.data());
      return;
    }
    kind = Kind::Float;
    // For 3, 5 and 6 bits `permuted` is left as it was, because their kernel reads `x` directly.
    if (avx2::usesPermutedInput(*layout)) {
      permuted.resize(source.size());
      unscale = avx2::permuteInput(*layout, x, permuted.data(), panel::subnormalOperandsAtFullSpeed());
    }
#else
    (void)options;
    (void)avx2;
#endif
  }

  // Rows [begin, end) into out[begin, end).
  void run(std::int64_t begin, std::int64_t end, float* out) const {
#if KIVO_TENSORS_AVX2
    if (kind != Kind::Portable) {
      thread_local std::vector<float> scratch;
      // The float kernels ask for 4 * groupsPerRow floats, into which they decode scales.
      scratch.resize(static_cast<std::size_t>(4 * layout->groupsPerRow + 16));
#if KIVO_TENSORS_AVX512
      if (kind == Kind::Int8AVX512) {
        avx512::int8MatVecRows(*layout, x, codes.data(), steps.data(), scratch.data(), begin, end, out);
        // This adds to `out`, so it must follow the call that writes the rows. The two AVX2 calls
        // below take the group sums and add the biases themselves.
        avx2::addBiasTerms(*layout, sums.data(), scratch.data(), begin, end, out);
        return;
      }
#endif
      if (kind == Kind::Int8) {
        avx2::int8MatVecRows(*layout, x, codes.data(), steps.data(), sums.data(), scratch.data(), begin, end, out);
      } else {
        avx2::matVecRows(*layout, x, permuted.data(), unscale, sums.data(), scratch.data(), begin, end, out);
      }
      return;
    }
#endif
    for (std::int64_t r = begin; r < end; ++r) out[r] = rowDotPortable(*layout, r, x, sums.data());
  }
};

struct RowRange {
  // Index into MatVecPass::products; `begin` and `end` are rows of that product.
  std::size_t product;
  std::int64_t begin;
  std::int64_t end;
};

// Ranges that read tens of kilobytes each, and a few per thread.
void addRanges(std::size_t product, const QuantizedLayout& layout, std::int64_t threads, std::vector<RowRange>& out) {
  // The largest of three sizes wins. For 4096 rows of 2048 bytes and 8 threads they are 2, 32768 /
  // 2048 = 16 and 4096 / 32 = 128, giving 32 ranges of 128 rows. The inner max avoids a division
  // by zero when rows have no bytes.
  const std::int64_t rows = std::max({std::int64_t{2}, 32768 / std::max<std::int64_t>(layout.rowBytes, 1),
                                      (layout.rows + threads * 4 - 1) / (threads * 4)});
  for (std::int64_t begin = 0; begin < layout.rows; begin += rows) {
    out.push_back({product, begin, std::min(layout.rows, begin + rows)});
  }
}

// The products of one threaded pass, owned by the pass: a thread that runs late still finds them.
struct MatVecPass {
  // These own copies of their inputs, but their `y` still points into the caller's memory, which
  // only the commit step writes.
  std::vector<PreparedProduct> products;
  std::vector<RowRange> ranges;
  // Products of 512, 128 and 128 rows start at 0, 512 and 640, and `rows` ends at 768.
  std::vector<std::int64_t> firstRow;  // of each product in a thread's results
  std::int64_t rows = 0;
};

}  // namespace

void quantizedMatVec(const QuantizedWeight& weight, std::span<const float> x, std::span<float> y,
                     const KernelOptions& options) {
  const MatVecProduct product{&weight, x, y};
  quantizedMatVecs(std::span(&product, 1), options);
}

void quantizedMatVecs(std::span<const MatVecProduct> products, const KernelOptions& options) {
  // All sizes are checked before any product runs, so a mismatch throws with every output
  // untouched.
  for (const auto& product : products) {
    const QuantizedLayout& layout = product.weight->layout();
    if (static_cast<std::int64_t>(product.x.size()) != layout.columns ||
        static_cast<std::int64_t>(product.y.size()) != layout.rows) {
      throw RuntimeFailure("matrix-vector sizes do not match the weight");
    }
  }
  const bool avx2 = panel::useAVX2(options.backend);
  const auto threads = static_cast<std::int64_t>(options.pool ? options.pool->activeThreadCount() : 1);
  if (threads == 1) {
    // Buffers of the calling thread, reused from call to call.
    thread_local std::vector<PreparedProduct> prepared;
    // Only ever grows, so a call with fewer products keeps the buffers of the others for later.
    if (prepared.size() < products.size()) prepared.resize(products.size());
    // Here a product's output is written before the next input is read, while the threaded path
    // reads all inputs first; the two agree only if no `y` overlaps a later `x`.
    for (std::size_t i = 0; i < products.size(); ++i) {
      const auto& product = products[i];
      prepared[i].prepare(*product.weight, product.x, product.y, options, avx2, false);
      prepared[i].run(0, product.weight->rows(), prepared[i].y);
    }
    return;
  }
  // Every range is computed into the results of the thread that runs it and copied out by the
  // thread that finishes it first (ThreadPool::parallelForRedundant).
  auto pass = std::make_shared<MatVecPass>();
  pass->products.resize(products.size());
  for (std::size_t i = 0; i < products.size(); ++i) {
    const auto& product = products[i];
    pass->products[i].prepare(*product.weight, product.x, product.y, options, avx2, true);
    pass->firstRow.push_back(pass->rows);
    pass->rows += product.weight->rows();
    addRanges(i, product.weight->layout(), threads, pass->ranges);
  }
  // Being thread_local, this is not captured by the lambdas below: each thread that runs them uses
  // its own buffer.
  thread_local std::vector<float> results;
  // Capturing the shared pointer by value keeps the pass alive as long as a copy of the lambda
  // exists.
  const auto compute = [pass](std::int64_t first, std::int64_t last) {
    // Room for the whole pass, since a range is stored at its product's first row plus its own row
    // numbers, whichever thread takes it.
    results.resize(static_cast<std::size_t>(pass->rows));
    for (auto i = first; i < last; ++i) {
      const RowRange& range = pass->ranges[static_cast<std::size_t>(i)];
      pass->products[range.product].run(range.begin, range.end,
                                        results.data() + pass->firstRow[range.product]);
    }
  };
  const auto commit = [pass](std::int64_t first, std::int64_t last) {
    for (auto i = first; i < last; ++i) {
      const RowRange& range = pass->ranges[static_cast<std::size_t>(i)];
      // Reads the running thread's own buffer, so a range has to be committed by the thread that
      // computed it.
      const float* from = results.data() + pass->firstRow[range.product];
      std::copy(from + range.begin, from + range.end, pass->products[range.product].y + range.begin);
    }
  };
  options.pool->parallelForRedundant(static_cast<std::int64_t>(pass->ranges.size()), compute, commit);
}

void quantizedMatMul(const QuantizedWeight& weight, std::span<const float> x, std::int64_t tokens, std::span<float> y,
                     const KernelOptions& options) {
  const QuantizedLayout& layout = weight.layout();
  // Comparing the quotient first bounds `tokens` by the input's size before it is multiplied by
  // the columns. The second test catches remainders: 1030 values over 256 columns give 4, but 4 *
  // 256 is 1024. The max covers a weight without columns.
  if (tokens < 0 || static_cast<std::int64_t>(x.size()) / std::max<std::int64_t>(layout.columns, 1) != tokens ||
      static_cast<std::int64_t>(x.size()) != tokens * layout.columns ||
      static_cast<std::int64_t>(y.size()) != tokens * layout.rows) {
    throw RuntimeFailure("matrix product sizes do not match the weight");
  }
  // A single token takes the decode path, the only one where `decodeInput` matters; the blocked
  // product below works on floats.
  if (tokens == 1) {
    quantizedMatVec(weight, x, y, options);
    return;
  }
  const panel::Decoder decode = [&](std::int64_t firstRow, std::int64_t rows, std::int64_t k0, std::int64_t depth,
                                    float* block) {
    // Stride 16 puts a row's values in one lane of the panel: row 2, column k0 + 3 lands at 3 * 16
    // + 2 = 50.
    for (std::int64_t i = 0; i < rows; ++i) dequantizeRange(layout, firstRow + i, k0, depth, block + i, 16);
  };
  panel::matMul(layout.rows, layout.columns, kPanelDepth, decode, x.data(), tokens, y.data(), options);
}

}  // namespace kivo::kit_local_lm_tensors
