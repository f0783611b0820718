#pragma once

#include <cstdint>

#include "KitLocalLMTensors/QuantizedLayout.hpp"

// Kernels built for AVX2, FMA and F16C; called only when the processor has them.
namespace kivo::kit_local_lm_tensors::avx2 {

// Scales or biases [first, first + count) of a matrix as floats.
void decodeScales(FloatEncoding type, const std::byte* base, std::int64_t first, std::int64_t count, float* out);

// Whether matVecRows takes the element-interleaved input that permuteInput makes.
bool usesPermutedInput(const QuantizedLayout& layout);
// Returns the factor matVecRows multiplies the codes' part of each row by: 1, or with
// `subnormalCodes` a power of two when the codes are to be read as subnormal floats.
float permuteInput(const QuantizedLayout& layout, const float* x, float* permuted, bool subnormalCodes);

// y[r] = row r of W times x for r in [begin, end). `groupSums` holds the sum of x over each group,
// `scratch` room for 4 * groupsPerRow floats.
void matVecRows(const QuantizedLayout& layout, const float* x, const float* permuted, float unscale,
                const float* groupSums, float* scratch, std::int64_t begin, std::int64_t end, float* y);

// y[t * yStride + i] += sum over k < depth of x[t * xStride + k] * panel[k * 16 + i], for t < tokens
// (at most 4) and i < rows (at most 16).
void panelProduct(const float* x, std::int64_t xStride, std::int64_t tokens, const float* panel, std::int64_t depth,
                  float* y, std::int64_t yStride, std::int64_t rows);

// 4-bit affine decode with the input rounded to 8-bit integers per block of 32: quantizeInput
// fills `codes` (columns bytes, interleaved to match the packed nibbles) and `steps` (columns / 8
// floats: each block's step, spread over the lanes that meet it); int8MatVecRows then works as
// matVecRows. `scratch` needs room for 2 * groupsPerRow floats.
void quantizeInput(const QuantizedLayout& layout, const float* x, std::int8_t* codes, float* steps);
void int8MatVecRows(const QuantizedLayout& layout, const float* x, const std::int8_t* codes, const float* steps,
                    const float* groupSums, float* scratch, std::int64_t begin, std::int64_t end, float* y);

// y[r] += the biases' part of row r (bias * sum of the group's inputs) for r in [begin, end);
// `scratch` needs room for groupsPerRow floats.
void addBiasTerms(const QuantizedLayout& layout, const float* groupSums, float* scratch, std::int64_t begin,
                  std::int64_t end, float* y);

// y[r] = row r of a dense matrix (F32, F16 or BF16, `columns` per row) times x, r in [begin, end).
void denseRows(FloatEncoding encoding, const std::byte* data, std::int64_t columns, const float* x, std::int64_t begin,
               std::int64_t end, float* y);

}  // namespace kivo::kit_local_lm_tensors::avx2
