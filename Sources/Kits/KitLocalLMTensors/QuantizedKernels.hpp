#pragma once

#include <cstdint>
#include <span>

#include "KitLocalLMTensors/KernelOptions.hpp"
#include "KitLocalLMTensors/QuantizedWeight.hpp"

namespace kivo::kit_local_lm_tensors {

// Decode: y = W x for one token (x.size() == columns, y.size() == rows).
void quantizedMatVec(const QuantizedWeight& weight, std::span<const float> x, std::span<float> y,
                     const KernelOptions& options = {});

// Several decode products in one pass over the pool, e.g. the query, key and value projections
// of one token, which then wait for the pool once instead of three times.
struct MatVecProduct {
  const QuantizedWeight* weight = nullptr;
  std::span<const float> x;
  std::span<float> y;
};
void quantizedMatVecs(std::span<const MatVecProduct> products, const KernelOptions& options = {});

// Prefill: Y = X W^T for `tokens` tokens, X tokens x columns and Y tokens x rows, both row-major.
// The matrix is decoded a block at a time and multiplied with every token before the next block.
void quantizedMatMul(const QuantizedWeight& weight, std::span<const float> x, std::int64_t tokens, std::span<float> y,
                     const KernelOptions& options = {});

}  // namespace kivo::kit_local_lm_tensors
