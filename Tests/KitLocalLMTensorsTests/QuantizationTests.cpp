/*
 * Checks that packed weights decode to the right values and that the matrix products agree on each
 * backend this CPU offers, with and without a thread pool. Expected values come either from files
 * written by MLX or from matrices built here out of known codes, scales and biases. The usual path
 * is to pack the codes, wrap them in tensor views, build a weight, compare its decoded rows, then
 * run products through the kernel variants against a plain double-precision sum. Decoded rows are
 * compared before the products, because the product check derives its error bounds from them.
 * Refusals, row slices, unquantised weights and loading modules by path follow at the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "KitLocalLMTensors/DenseWeight.hpp"
#include "KitLocalLMTensors/HalfFloat.hpp"
#include "KitLocalLMTensors/LinearWeight.hpp"
#include "KitLocalLMTensors/QuantizedKernels.hpp"
#include "KitLocalLMTensors/QuantizedWeight.hpp"
#include "KitLocalLMTensors/RuntimeFailure.hpp"
#include "KitLocalLMTensors/SafetensorsFile.hpp"
#include "KitLocalLMTensorsTests/TensorTestSupport.hpp"

namespace kivo::kit_local_lm_tensors {
namespace {

// MLX's packing: the codes of a row form one bit stream, code j in bits j*bits .. j*bits+bits-1 of
// the row's 32-bit words, lowest bit first.
std::vector<std::uint32_t> packCodes(const std::vector<unsigned>& codes, std::int64_t rows, std::int64_t columns,
                                     int bits) {
  // columns * bits must be a multiple of 32. With a remainder the division would round down and
  // the last codes of a row would land in the first word of the next row.
  const std::int64_t wordsPerRow = columns * bits / 32;
  std::vector<std::uint32_t> words(static_cast<std::size_t>(rows * wordsPerRow));
  for (std::int64_t r = 0; r < rows; ++r) {
    for (std::int64_t j = 0; j < columns; ++j) {
      for (int t = 0; t < bits; ++t) {
        if ((codes[static_cast<std::size_t>(r * columns + j)] >> t) & 1u) {
          const std::int64_t bit = j * bits + t;
          // A code may straddle two words. With 3 bits, code 10 covers bits 30 to 32, so its two
          // low bits end word 0 and its top bit becomes bit 0 of word 1.
          words[static_cast<std::size_t>(r * wordsPerRow + bit / 32)] |= 1u << (bit % 32);
        }
      }
    }
  }
  return words;
}

// Lists the ways to run a product on this machine. The portable backend is in it on any CPU, so
// the tests have something to run without vector support. The options point to the caller's pool,
// which has to outlive them.
std::vector<KernelOptions> kernelVariants(ThreadPool& pool) {
  std::vector<KernelOptions> variants = {{nullptr, KernelBackend::Portable}, {&pool, KernelBackend::Portable}};
  if (cpuHasAVX2()) {
    variants.push_back({nullptr, KernelBackend::AVX2});
    variants.push_back({&pool, KernelBackend::AVX2});
    variants.push_back({nullptr, KernelBackend::AVX2, DecodeInput::Int8});
    variants.push_back({&pool, KernelBackend::AVX2, DecodeInput::Int8});
  }
  // The AVX-512 backend is listed with the 8-bit input alone, so tests that skip that input do not
  // reach it.
  if (cpuHasAVX512VNNI()) {
    variants.push_back({nullptr, KernelBackend::AVX512, DecodeInput::Int8});
    variants.push_back({&pool, KernelBackend::AVX512, DecodeInput::Int8});
  }
  return variants;
}

// The product of `tokens` rows of x with the weight through every kernel variant, against the
// expected rows within `tolerance` times the sum of |w * x| of each output.
void expectProducts(const QuantizedWeight& weight, const std::vector<float>& x, std::int64_t tokens,
                    const std::vector<float>& expected, double tolerance) {
  ThreadPool pool(3);
  // The weight's own decoded values serve only to size the error bounds, not as the expected
  // result. Callers compare dequantizeRow with known values first, otherwise a wrong decode could
  // loosen the bounds.
  std::vector<float> dense(static_cast<std::size_t>(weight.rows() * weight.columns()));
  for (std::int64_t r = 0; r < weight.rows(); ++r) {
    weight.dequantizeRow(r, std::span<float>(dense).subspan(static_cast<std::size_t>(r * weight.columns()),
                                                            static_cast<std::size_t>(weight.columns())));
  }
  for (const auto& options : kernelVariants(pool)) {
    // The same expectations run under several variants, so a failure has to say which one it came
    // from.
    SCOPED_TRACE(::testing::Message() << "backend " << static_cast<int>(options.backend) << ", pool "
                                      << (options.pool != nullptr) << ", int8 input "
                                      << (options.decodeInput == DecodeInput::Int8) << ", tokens " << tokens);
    // Rounding the input to 8 bits per block of 32 moves each value by at most half its block's
    // step; only the 4-bit decode product does it.
    const bool roundsInput =
        options.decodeInput == DecodeInput::Int8 && tokens == 1 && !weight.layout().mxfp4 && weight.format().bits == 4;
    std::vector<float> y(static_cast<std::size_t>(tokens * weight.rows()));
    quantizedMatMul(weight, x, tokens, y, options);
    int mismatches = 0;
    for (std::int64_t t = 0; t < tokens; ++t) {
      for (std::int64_t r = 0; r < weight.rows(); ++r) {
        double magnitude = 0;
        double roundingBound = 0;
        for (std::int64_t c = 0; c < weight.columns(); ++c) {
          const float w = dense[static_cast<std::size_t>(r * weight.columns() + c)];
          // The bound follows the sum of absolute products and not the result, since large terms
          // can cancel to nearly zero while their rounding errors remain.
          magnitude += std::fabs(w * x[static_cast<std::size_t>(t * weight.columns() + c)]);
          // Only whole runs of 64 columns get the rounding allowance. With 96 columns, columns 64
          // to 95 get none, so the kernel has to multiply those with the unrounded input.
          if (roundsInput && c < weight.columns() / 64 * 64) {
            const auto block = x.begin() + (c / 32) * 32;
            const float maximum = std::fabs(
                *std::max_element(block, block + 32, [](float a, float b) { return std::fabs(a) < std::fabs(b); }));
            // The largest value of a block maps to 127, so a step is maximum / 127 and half a step
            // maximum / 254. A block whose largest value is 2.54 may thus be off by 0.01 per unit
            // of weight.
            roundingBound += std::fabs(w) * maximum / 254.0;
          }
        }
        const auto index = static_cast<std::size_t>(t * weight.rows() + r);
        // The factor 1.01 leaves room for rounding in the bound itself, and 1e-6 keeps the limit
        // above zero when a row or the input is all zeros.
        const double allowed = tolerance * magnitude + 1.01 * roundingBound + 1e-6;
        // The counter moves only on a mismatch, so at most five are printed per variant, even if a
        // broken kernel gets every output wrong.
        if (std::fabs(y[index] - expected[index]) > allowed && mismatches++ < 5) {
          ADD_FAILURE() << "token " << t << " row " << r << ": " << y[index] << " vs " << expected[index];
        }
      }
    }
  }
}

// Goes through width, group size and scale type, with one file for each combination. It checks the
// packed bits, then the decoded values, then the products, so the first failure points at the
// stage that broke.
TEST(QuantizationOracleTest, DequantisesAndMultipliesWhatMLXQuantised) {
  const auto& folder = testing::oracleOutput();
  ASSERT_FALSE(folder.empty());
  // Products are compared with MLX's own, computed in the scales' type.
  const std::map<std::string, double> productTolerance = {{"f32", 2e-6}, {"f16", 2e-3}, {"bf16", 2e-2}};
  for (int bits : {2, 4, 8}) {
    for (int group : {32, 64, 128}) {
      for (const auto& [dtype, tolerance] : productTolerance) {
        const std::string name =
            "quant_b" + std::to_string(bits) + "_g" + std::to_string(group) + "_" + dtype + ".safetensors";
        SCOPED_TRACE(name);
        const auto file = SafetensorsFile::open(folder / name);
        EXPECT_EQ(file->metadata().at("format"), "mlx");
        const auto& packed = *file->find("weight");
        const auto weight = QuantizedWeight::fromTensors(packed, *file->find("scales"), file->find("biases"),
                                                         {QuantMode::Affine, bits, group});
        // Fatal, because the loops below index with 37 rows and 512 columns written out.
        ASSERT_EQ(weight.rows(), 37);
        ASSERT_EQ(weight.columns(), 512);

        // The same bit stream as MLX's, code for code.
        const auto codes = file->find("codes");
        // The reference file stores the codes unpacked, one per byte, so the byte count is the
        // number of codes.
        std::vector<unsigned> codeValues(codes->data.size());
        for (std::size_t i = 0; i < codeValues.size(); ++i) codeValues[i] = static_cast<unsigned>(codes->data[i]);
        const auto words = packCodes(codeValues, 37, 512, bits);
        // Must hold before the comparison below, which reads that many bytes from both buffers. At
        // 2 bits a row has 512 * 2 / 32 = 32 words, so 37 rows take 4736 bytes.
        ASSERT_EQ(packed.data.size(), words.size() * 4);
        EXPECT_EQ(std::memcmp(packed.data.data(), words.data(), packed.data.size()), 0);

        const auto dequantized = toFloatVector(*file->find("dequantized"));
        std::vector<float> row(512);
        for (std::int64_t r = 0; r < 37; ++r) {
          weight.dequantizeRow(r, row);
          for (std::size_t c = 0; c < row.size(); ++c) {
            const float want = dequantized[static_cast<std::size_t>(r) * 512 + c];
            // Relative for values above 1 and absolute below, so a value near zero does not demand
            // an impossible precision.
            ASSERT_NEAR(row[c], want, 1e-6 * std::max(1.0f, std::fabs(want))) << "row " << r << " column " << c;
          }
        }
        // One token takes the decode product and six the batch product.
        for (int tokens : {1, 6}) {
          expectProducts(weight, toFloatVector(*file->find("x" + std::to_string(tokens))), tokens,
                         toFloatVector(*file->find("y" + std::to_string(tokens))), tolerance);
        }
      }
    }
  }
}

// A matrix built in memory from known codes, scales and biases, with its real values.
struct HandMatrix {
  std::vector<std::uint32_t> words;
  std::vector<std::uint8_t> scaleBytes;
  std::vector<std::uint8_t> biasBytes;
  std::vector<float> values;
  // The views point into the vectors above and own nothing. The matrix has to outlive them, and a
  // copy of the struct would still view the buffers of the original.
  TensorView weightView;
  TensorView scaleView;
  TensorView biasView;
};

// Appends one value in the byte order of a safetensors file, low byte first for the 16-bit types.
// In F16, 1.0 is 0x3c00 and is stored as 00 3c. A type other than F32 and F16 is written as BF16.
void storeScale(std::vector<std::uint8_t>& bytes, DType type, float value) {
  if (type == DType::F32) {
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&value);
    bytes.insert(bytes.end(), raw, raw + 4);
    return;
  }
  const std::uint16_t bits = type == DType::F16 ? floatToHalf(value) : floatToBFloat16(value);
  bytes.push_back(static_cast<std::uint8_t>(bits & 0xff));
  bytes.push_back(static_cast<std::uint8_t>(bits >> 8));
}

// Gives the value that remains after storing it in the type. In BF16, 0.1 becomes 0.10009765625.
// Without this step the expected values would use scales that the weight never sees.
float roundTo(DType type, float value) {
  if (type == DType::F16) return halfToFloat(floatToHalf(value));
  if (type == DType::BF16) return bfloat16ToFloat(floatToBFloat16(value));
  return value;
}

// Builds a random quantised matrix together with its exact real values. columns must be a multiple
// of group, and the shared generator makes the content depend on the calls made before.
std::unique_ptr<HandMatrix> makeAffine(int bits, int group, DType scaleType, std::int64_t rows, std::int64_t columns,
                                       std::mt19937& random) {
  auto matrix = std::make_unique<HandMatrix>();
  std::vector<unsigned> codes(static_cast<std::size_t>(rows * columns));
  // The upper end is inclusive, so 4 bits give codes 0 to 15 and the largest code occurs too.
  std::uniform_int_distribution<unsigned> code(0, (1u << bits) - 1);
  for (auto& value : codes) value = code(random);
  std::uniform_real_distribution<float> scale(0.01f, 0.1f);
  std::uniform_real_distribution<float> bias(-0.5f, 0.5f);
  // Scales and biases are stored per row and group, with the groups of a row next to each other.
  const std::int64_t groups = columns / group;
  std::vector<float> scales;
  std::vector<float> biases;
  for (std::int64_t i = 0; i < rows * groups; ++i) {
    // Rounded before it is kept, so the list used for the real values and the stored bytes hold
    // the same number.
    scales.push_back(roundTo(scaleType, scale(random)));
    biases.push_back(roundTo(scaleType, bias(random)));
    storeScale(matrix->scaleBytes, scaleType, scales.back());
    storeScale(matrix->biasBytes, scaleType, biases.back());
  }
  for (std::int64_t r = 0; r < rows; ++r) {
    for (std::int64_t c = 0; c < columns; ++c) {
      // With 384 columns in groups of 64 there are 6 groups per row, so row 2, column 130 uses
      // entry 2 * 6 + 2 = 14.
      const auto g = static_cast<std::size_t>(r * groups + c / group);
      matrix->values.push_back(scales[g] * static_cast<float>(codes[static_cast<std::size_t>(r * columns + c)]) +
                               biases[g]);
    }
  }
  matrix->words = packCodes(codes, rows, columns, bits);
  // The views are made last, after the vectors have reached their final size. A later push_back
  // could move a buffer and leave its view dangling.
  matrix->weightView = {
      "w", DType::U32, {rows, columns * bits / 32}, std::as_bytes(std::span<const std::uint32_t>(matrix->words))};
  matrix->scaleView = {
      "s", scaleType, {rows, groups}, std::as_bytes(std::span<const std::uint8_t>(matrix->scaleBytes))};
  matrix->biasView = {"b", scaleType, {rows, groups}, std::as_bytes(std::span<const std::uint8_t>(matrix->biasBytes))};
  return matrix;
}

// Plain triple loop that sums in double, so its own rounding is far below the tolerances. Inputs
// lie token after token with columns values each, outputs token after token with rows values each.
std::vector<float> referenceProduct(const std::vector<float>& values, std::int64_t rows, std::int64_t columns,
                                    const std::vector<float>& x, std::int64_t tokens) {
  std::vector<float> y(static_cast<std::size_t>(tokens * rows));
  for (std::int64_t t = 0; t < tokens; ++t) {
    for (std::int64_t r = 0; r < rows; ++r) {
      double sum = 0;
      for (std::int64_t c = 0; c < columns; ++c) {
        sum += static_cast<double>(values[static_cast<std::size_t>(r * columns + c)]) *
               x[static_cast<std::size_t>(t * columns + c)];
      }
      y[static_cast<std::size_t>(t * rows + r)] = static_cast<float>(sum);
    }
  }
  return y;
}

// Draws from a normal distribution around 0, so the inputs have both signs and the sums cancel in
// part.
std::vector<float> randomInput(std::int64_t count, std::mt19937& random) {
  std::normal_distribution<float> normal;
  std::vector<float> x(static_cast<std::size_t>(count));
  for (auto& value : x) value = normal(random);
  return x;
}

// Every width and group, also the ones this MLX cannot make (3, 5 and 6 bits), and rows whose
// length is no multiple of the vector kernels' chunk (96 columns).
TEST(QuantizationTest, DecodesEveryAffineWidthFromKnownCodes) {
  std::mt19937 random(7);
  for (int bits : {2, 3, 4, 5, 6, 8}) {
    for (int group : {32, 64, 128}) {
      for (DType scaleType : {DType::F32, DType::F16, DType::BF16}) {
        for (std::int64_t columns : {std::int64_t{96}, std::int64_t{384}}) {
          // Keeps the shapes that have whole groups and whole words. 96 columns fit only groups of
          // 32, while 384 fit all three sizes.
          if (columns % group != 0 || (columns * bits) % 32 != 0) continue;
          SCOPED_TRACE(::testing::Message() << bits << " bits, group " << group << ", " << toString(scaleType) << ", "
                                            << columns << " columns");
          const std::int64_t rows = 19;
          const auto matrix = makeAffine(bits, group, scaleType, rows, columns, random);
          const auto weight = QuantizedWeight::fromTensors(matrix->weightView, matrix->scaleView, &matrix->biasView,
                                                           {QuantMode::Affine, bits, group});
          std::vector<float> row(static_cast<std::size_t>(columns));
          for (std::int64_t r = 0; r < rows; ++r) {
            weight.dequantizeRow(r, row);
            for (std::int64_t c = 0; c < columns; ++c) {
              // Allows a few units in the last place, since scale * code + bias may be rounded
              // once or twice depending on how it is computed.
              ASSERT_FLOAT_EQ(row[static_cast<std::size_t>(c)],
                              matrix->values[static_cast<std::size_t>(r * columns + c)]);
            }
          }
          // Both the decode product and the batch product are run for the same matrix.
          for (std::int64_t tokens : {1, 5}) {
            const auto x = randomInput(tokens * columns, random);
            expectProducts(weight, x, tokens, referenceProduct(matrix->values, rows, columns, x, tokens), 1e-5);
          }
        }
      }
    }
  }
}

// Products of different widths and inputs in one pass give what each gives alone.
TEST(QuantizationTest, RunsSeveralDecodeProductsInOnePass) {
  std::mt19937 random(13);
  ThreadPool pool(3);
  const auto first = makeAffine(4, 64, DType::BF16, 70, 256, random);
  const auto second = makeAffine(3, 32, DType::F16, 9, 96, random);
  const auto a =
      QuantizedWeight::fromTensors(first->weightView, first->scaleView, &first->biasView, {QuantMode::Affine, 4, 64});
  const auto b = QuantizedWeight::fromTensors(second->weightView, second->scaleView, &second->biasView,
                                              {QuantMode::Affine, 3, 32});
  const auto xa = randomInput(256, random);
  const auto xb = randomInput(96, random);
  const auto wantA = referenceProduct(first->values, 70, 256, xa, 1);
  const auto wantB = referenceProduct(second->values, 9, 96, xb, 1);
  for (const auto& options : kernelVariants(pool)) {
    std::vector<float> ya(70), yb(9);
    // An entry holds a pointer to its weight and refers to the output buffers, so the weights and
    // the vectors have to stay in place until the pass has returned.
    const std::vector<MatVecProduct> products = {{&a, xa, ya}, {&b, xb, yb}};
    quantizedMatVecs(products, options);
    // The int8 input moves the 4-bit product by a little; a row mixed up would move it by far more.
    const double tolerance = options.decodeInput == DecodeInput::Int8 ? 0.3 : 1e-3;
    for (std::size_t i = 0; i < ya.size(); ++i) ASSERT_NEAR(ya[i], wantA[i], tolerance) << i;
    // The limit stays tight for every variant: the 8-bit input applies to 4-bit weights only, so
    // this 3-bit product is computed from the exact input.
    for (std::size_t i = 0; i < yb.size(); ++i) ASSERT_NEAR(yb[i], wantB[i], 1e-4) << i;
  }
}

// A generated token's products give the same bits on one thread, on some of the pool's or on all of
// them (the rows are split differently, each row is computed the same way).
TEST(QuantizationTest, DecodeProductsAreTheSameOnAnyNumberOfThreads) {
  std::mt19937 random(17);
  ThreadPool pool(3);
  // 301 rows divide evenly by neither 2 nor 3, so the threads get shares of unequal size.
  const auto tensors = makeAffine(4, 64, DType::BF16, 301, 512, random);
  const auto weight = QuantizedWeight::fromTensors(tensors->weightView, tensors->scaleView, &tensors->biasView,
                                                   {QuantMode::Affine, 4, 64});
  const auto x = randomInput(512, random);
  for (const auto& options : kernelVariants(pool)) {
    // The pooled variants are skipped because the loop builds its own from a copy of the unpooled
    // one, which first gives the single-threaded reference.
    if (options.pool) continue;
    std::vector<float> alone(301);
    quantizedMatVec(weight, x, alone, options);
    // 0 lifts the limit and uses the whole pool of three, 1 runs on the caller alone and 2 on part
    // of the pool.
    for (unsigned threads : {0u, 1u, 2u}) {
      pool.limitThreads(threads);
      KernelOptions pooled = options;
      pooled.pool = &pool;
      std::vector<float> y(301);
      quantizedMatVec(weight, x, y, pooled);
      // Compares bits and not values, so even a different order of additions within a row would
      // fail.
      EXPECT_EQ(std::memcmp(y.data(), alone.data(), y.size() * sizeof(float)), 0)
          << "backend " << static_cast<int>(options.backend) << ", threads " << threads;
    }
    // Lifts the limit again, as the pool is shared by the remaining variants.
    pool.limitThreads(0);
  }
}

// A generated token's float products give the same bits whichever way the kernel reads the codes:
// an input scaled by 2^110 is too large for them to be read as subnormal floats, and each output
// is the unscaled input's times 2^110. Nor does it matter that the calling thread reads subnormal
// inputs as zero. Groups of one chunk of eight words, of several chunks, chunks of several groups,
// and columns past the last chunk.
TEST(QuantizationTest, DecodeProductsScaleExactlyWithTheirInput) {
  std::mt19937 random(19);
  ThreadPool pool(3);
  struct Case {
    int bits;
    int group;
    std::int64_t columns;
  };
  // For example, a word holds 8 codes at 4 bits, so eight words are 64 columns: a group of 64 is
  // one chunk, 128 is two, and 32 is half of one. 96 columns leave 32 past the last chunk.
  for (const Case shape : {Case{4, 64, 512}, Case{4, 128, 512}, Case{4, 32, 96}, Case{2, 128, 384}, Case{2, 64, 384},
                           Case{8, 32, 96}, Case{8, 64, 192}}) {
    SCOPED_TRACE(::testing::Message() << shape.bits << " bits, group " << shape.group << ", " << shape.columns
                                      << " columns");
    const std::int64_t rows = 37;
    const auto tensors = makeAffine(shape.bits, shape.group, DType::BF16, rows, shape.columns, random);
    const auto weight = QuantizedWeight::fromTensors(tensors->weightView, tensors->scaleView, &tensors->biasView,
                                                     {QuantMode::Affine, shape.bits, shape.group});
    const auto x = randomInput(shape.columns, random);
    std::vector<float> large(x);
    // Multiplying by a power of two changes only the exponent, so no bits are lost. Floats end
    // just below 2^128, which leaves about 18 powers of two for the weights and the sum before
    // anything overflows.
    for (auto& value : large) value = std::ldexp(value, 110);
    for (const auto& options : kernelVariants(pool)) {
      // Bit equality is asked of the float input only; the 8-bit input rounds and has its own
      // bound in expectProducts.
      if (options.decodeInput != DecodeInput::Float) continue;
      std::vector<float> y(static_cast<std::size_t>(rows)), scaled(y.size());
      quantizedMatVec(weight, x, y, options);
      quantizedMatVec(weight, large, scaled, options);
      // Scales y in place. The comparison further down relies on it, since its own result is
      // scaled the same way first.
      for (auto& value : y) value = std::ldexp(value, 110);
      EXPECT_EQ(std::memcmp(y.data(), scaled.data(), y.size() * sizeof(float)), 0)
          << "backend " << static_cast<int>(options.backend) << ", pool " << (options.pool != nullptr);
#if defined(__x86_64__)
      // The control register belongs to one thread. Without a pool the whole product runs on the
      // thread whose setting is changed here.
      if (options.pool) continue;
      std::vector<float> again(y.size());
      const unsigned control = _mm_getcsr();
      _mm_setcsr(control | 0x40);  // denormals are zero
      quantizedMatVec(weight, x, again, options);
      // Put back before the results are scaled and compared, so that the changed mode covers the
      // product alone and does not leak into later shapes or tests.
      _mm_setcsr(control);
      for (auto& value : again) value = std::ldexp(value, 110);
      EXPECT_EQ(std::memcmp(y.data(), again.data(), y.size() * sizeof(float)), 0)
          << "backend " << static_cast<int>(options.backend) << " with denormals read as zero";
#endif
    }
  }
}

// Scales are a single byte holding a power of two, and there are no biases. The expected values
// are built from the table below, where codes 8 to 15 repeat codes 0 to 7 with the sign set.
TEST(QuantizationTest, DecodesMXFP4CodesAndPowerOfTwoScales) {
  // e2m1: sign, two exponent bits, one mantissa bit.
  const float e2m1[16] = {0, 0.5, 1, 1.5, 2, 3, 4, 6, -0.0f, -0.5, -1, -1.5, -2, -3, -4, -6};
  std::mt19937 random(11);
  for (std::int64_t columns : {std::int64_t{96}, std::int64_t{256}}) {
    const std::int64_t rows = 9;
    const std::int64_t groups = columns / 32;
    std::vector<unsigned> codes(static_cast<std::size_t>(rows * columns));
    std::uniform_int_distribution<unsigned> code(0, 15);
    for (auto& value : codes) value = code(random);
    std::vector<std::uint8_t> exponents(static_cast<std::size_t>(rows * groups));
    std::uniform_int_distribution<int> exponent(118, 132);
    // With the bias of 127 these bytes give scales from 2^-9 to 2^5.
    for (auto& value : exponents) value = static_cast<std::uint8_t>(exponent(random));
    exponents[0] = 127;  // scale 1
    std::vector<float> values;
    for (std::int64_t r = 0; r < rows; ++r) {
      for (std::int64_t c = 0; c < columns; ++c) {
        // A byte of 130 means 2^3, so code 5, which is 3 in the table, becomes 24.
        const int power = exponents[static_cast<std::size_t>(r * groups + c / 32)] - 127;
        values.push_back(e2m1[codes[static_cast<std::size_t>(r * columns + c)]] * std::ldexp(1.0f, power));
      }
    }
    const auto words = packCodes(codes, rows, columns, 4);
    const TensorView weightView{
        "w", DType::U32, {rows, columns / 8}, std::as_bytes(std::span<const std::uint32_t>(words))};
    const TensorView scaleView{"s", DType::U8, {rows, groups}, std::as_bytes(std::span<const std::uint8_t>(exponents))};
    // The null pointer stands for the absent biases, which this mode accepts; the affine mode
    // refuses it in the next test.
    const auto weight = QuantizedWeight::fromTensors(weightView, scaleView, nullptr, {QuantMode::MXFP4, 4, 32});
    std::vector<float> row(static_cast<std::size_t>(columns));
    for (std::int64_t r = 0; r < rows; ++r) {
      weight.dequantizeRow(r, row);
      for (std::int64_t c = 0; c < columns; ++c) {
        // Exact equality is fair here: a table value times a power of two in this range has no
        // rounding.
        ASSERT_EQ(row[static_cast<std::size_t>(c)], values[static_cast<std::size_t>(r * columns + c)]) << r << "," << c;
      }
    }
    for (std::int64_t tokens : {1, 7}) {
      const auto x = randomInput(tokens * columns, random);
      expectProducts(weight, x, tokens, referenceProduct(values, rows, columns, x, tokens), 1e-5);
    }
  }
}

// Starts from a matrix that fits and changes one thing at a time, so a refusal can be traced to
// that change. The matrix has 4 rows of 128 columns, which is 16 words and 2 scales per row.
TEST(QuantizationTest, RefusesTensorsThatDoNotFitTheFormat) {
  std::mt19937 random(3);
  const auto matrix = makeAffine(4, 64, DType::BF16, 4, 128, random);
  const QuantFormat format{QuantMode::Affine, 4, 64};
  const auto failure = [&](const TensorView& weight, const TensorView& scales, const TensorView* biases,
                           const QuantFormat& used) {
    try {
      QuantizedWeight::fromTensors(weight, scales, biases, used);
    } catch (const RuntimeFailure& error) {
      return error.message();
    }
    // Returned when nothing was thrown. It contains none of the expected phrases, so an accepted
    // tensor fails the check with a readable text.
    return std::string("(accepted)");
  };
  auto wrongType = matrix->weightView;
  // I32 has the same width as U32, so the sizes still fit and only the type is wrong.
  wrongType.dtype = DType::I32;
  EXPECT_THAT(failure(wrongType, matrix->scaleView, &matrix->biasView, format), ::testing::HasSubstr("not U32"));
  // Groups of 128 would need one scale per row, but the tensor has two.
  EXPECT_THAT(failure(matrix->weightView, matrix->scaleView, &matrix->biasView, {QuantMode::Affine, 4, 128}),
              ::testing::HasSubstr("do not match"));
  // 16 words are 512 bits, which is not a whole number of 3-bit codes.
  EXPECT_THAT(failure(matrix->weightView, matrix->scaleView, &matrix->biasView, {QuantMode::Affine, 3, 64}),
              ::testing::HasSubstr("whole groups"));
  EXPECT_THAT(failure(matrix->weightView, matrix->scaleView, nullptr, format),
              ::testing::HasSubstr("biases are missing"));
  auto shortBiases = matrix->biasView;
  // Three rows of biases against four rows of weights and scales.
  shortBiases.shape = {3, 2};
  EXPECT_THAT(failure(matrix->weightView, matrix->scaleView, &shortBiases, format), ::testing::HasSubstr("biases"));
  auto intScales = matrix->scaleView;
  intScales.dtype = DType::I16;
  EXPECT_THAT(failure(matrix->weightView, intScales, &matrix->biasView, format), ::testing::HasSubstr("not F16"));
  // Groups of 32 would need 128 / 32 = 4 scales per row instead of 2.
  EXPECT_THAT(failure(matrix->weightView, matrix->scaleView, &matrix->biasView, {QuantMode::MXFP4, 4, 32}),
              ::testing::HasSubstr("do not match"));

  const auto weight = QuantizedWeight::fromTensors(matrix->weightView, matrix->scaleView, &matrix->biasView, format);
  std::vector<float> x(128), y(3);
  // The output has room for 3 values while the weight has 4 rows.
  EXPECT_THROW(quantizedMatVec(weight, x, y), RuntimeFailure);
  // The arguments are the first row and the number of rows, so this asks for rows 2 to 4 of a
  // matrix that ends at row 3.
  EXPECT_THROW(weight.rowSlice(2, 3), RuntimeFailure);
  std::vector<float> row(128);
  EXPECT_THROW(weight.dequantizeRow(4, row), RuntimeFailure);

  // A slice of rows (one expert of a stacked tensor) reads the rows it names.
  const auto slice = weight.rowSlice(2, 2);
  // Rows are counted from the start of the slice: row 1 of a slice that begins at row 2 is row 3
  // of the matrix.
  slice.dequantizeRow(1, row);
  EXPECT_FLOAT_EQ(row[5], matrix->values[3 * 128 + 5]);
}

// Unquantised layers: rows of 100 values, so the vector code has a tail to finish.
TEST(DenseWeightTest, MultipliesF32F16AndBF16Rows) {
  std::mt19937 random(5);
  ThreadPool pool(3);
  const std::int64_t rows = 21;
  const std::int64_t columns = 100;
  for (DType type : {DType::F32, DType::F16, DType::BF16}) {
    SCOPED_TRACE(toString(type));
    std::vector<float> values = randomInput(rows * columns, random);
    std::vector<std::uint8_t> bytes;
    for (auto& value : values) {
      // Written back into values, so the expected products use the numbers that were really
      // stored.
      value = roundTo(type, value);
      storeScale(bytes, type, value);
    }
    const TensorView view{"w", type, {rows, columns}, std::as_bytes(std::span<const std::uint8_t>(bytes))};
    const auto weight = DenseWeight::fromTensor(view);
    std::vector<float> row(static_cast<std::size_t>(columns));
    weight.row(20, row);
    // The last value of the last row, which a wrong row stride or a forgotten tail would miss.
    // Unquantised values must come back exactly.
    EXPECT_EQ(row[99], values[20 * 100 + 99]);
    for (std::int64_t tokens : {1, 6}) {
      const auto x = randomInput(tokens * columns, random);
      const auto expected = referenceProduct(values, rows, columns, x, tokens);
      // The variants with 8-bit input run too and have to meet the same limit, so that setting
      // must not round the input of an unquantised weight.
      for (const auto& options : kernelVariants(pool)) {
        std::vector<float> y(static_cast<std::size_t>(tokens * rows));
        denseMatMul(weight, x, tokens, y, options);
        for (std::size_t i = 0; i < y.size(); ++i) ASSERT_NEAR(y[i], expected[i], 1e-4) << tokens << " tokens, " << i;
      }
    }
  }
  const TensorView integers{"i", DType::I32, {2, 2}, {}};
  EXPECT_THROW(DenseWeight::fromTensor(integers), RuntimeFailure);
}

// Modules of a model folder: quantised where the weights carry scales, with a bias where one is stored.
TEST(LinearWeightTest, LoadsQuantisedAndPlainModulesByPath) {
  std::mt19937 random(9);
  const auto quantized = makeAffine(4, 32, DType::BF16, 4, 64, random);
  const std::vector<float> bias = {1, 2, 3, 4};
  const std::vector<float> plain = {1, 0, 0, 2, 0, 0, 3, 0, 0};
  const auto dir = kivo::test::makeTempDirectory("linear");
  // q.biases and q.bias are different things: the former belongs to the quantisation, one value
  // per row and group, the latter is added to the output, one value per row. The stored p.bias has
  // 4 values for 3 rows.
  testing::writeTensors(dir / "model.safetensors", {{"q.weight", "U32", {4, 8}, testing::bytesOf(quantized->words)},
                                                    {"q.scales", "BF16", {4, 2}, quantized->scaleBytes},
                                                    {"q.biases", "BF16", {4, 2}, quantized->biasBytes},
                                                    {"q.bias", "F32", {4}, testing::bytesOf(bias)},
                                                    {"d.weight", "F32", {3, 3}, testing::bytesOf(plain)},
                                                    {"p.weight", "F32", {3, 3}, testing::bytesOf(plain)},
                                                    {"p.bias", "F32", {4}, testing::bytesOf(bias)},
                                                    {"u.weight", "U32", {4, 8}, testing::bytesOf(quantized->words)},
                                                    {"u.scales", "BF16", {4, 2}, quantized->scaleBytes}});
  const auto store = TensorStore::openDirectory(dir);
  QuantizationConfig quantization;
  quantization.defaults = QuantFormat{QuantMode::Affine, 4, 32};
  // An empty override says that the module is unquantised, like false in the config, while the
  // file does hold scales for u.
  quantization.overrides.emplace("u", std::nullopt);

  const auto q = LinearWeight::load(store, quantization, "q");
  EXPECT_TRUE(q.isQuantized());
  // 8 words of 32 bits hold 64 codes of 4 bits, so the width comes from the packed shape and not
  // from the 8 stored there.
  EXPECT_EQ(q.columns(), 64);
  const auto x = randomInput(64, random);
  auto expected = referenceProduct(quantized->values, 4, 64, x, 1);
  std::vector<float> y(4);
  q.matVec(x, y);
  // The stored bias is added after the product, once per row.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(y[i], expected[i] + bias[i], 1e-4);
  std::vector<float> embedding(64);
  q.row(3, embedding);
  EXPECT_FLOAT_EQ(embedding[63], quantized->values[3 * 64 + 63]);

  const auto dense = LinearWeight::load(store, quantization, "d");
  // The config's default is 4 bits, yet d has no scales in the file and is therefore loaded as a
  // plain weight.
  EXPECT_FALSE(dense.isQuantized());
  std::vector<float> diagonal(3);
  // An input of ones gives the sum of each row, which for this diagonal matrix is the diagonal
  // itself.
  dense.matVec(std::vector<float>{1, 1, 1}, diagonal);
  EXPECT_EQ(diagonal, (std::vector<float>{1, 2, 3}));

  const auto failure = [&](std::string_view path) {
    try {
      LinearWeight::load(store, quantization, path);
    } catch (const RuntimeFailure& error) {
      return error.message();
    }
    return std::string("(accepted)");
  };
  EXPECT_THAT(failure("p"), ::testing::HasSubstr("p.bias does not match"));
  // The config and the file contradict each other, and loading stops instead of reading packed
  // codes as plain numbers.
  EXPECT_THAT(failure("u"), ::testing::HasSubstr("leaves it unquantized"));
  EXPECT_THAT(failure("absent"), ::testing::HasSubstr("missing tensor absent.weight"));
}

}  // namespace
}  // namespace kivo::kit_local_lm_tensors
