#pragma once

#include <cstdint>
#include <functional>

#include "KitLocalLMTensors/KernelOptions.hpp"

// What the matrix kernels of every storage share: the choice of code and the blocked product.
namespace kivo::kit_local_lm_tensors::panel {

// Whether to run the AVX2 code; throws RuntimeFailure when AVX2 is asked for and missing.
bool useAVX2(KernelBackend backend);
// Whether the processor multiplies subnormal operands as fast as normal ones (AMD's Zen cores, where
// it was measured; other processors may take a slow path for each).
bool subnormalOperandsAtFullSpeed();
// Whether the kernels that have an AVX-512 form run it (call after useAVX2, which checks).
bool useAVX512(KernelBackend backend);

void forRange(ThreadPool* pool, std::int64_t count, std::int64_t grain,
              const std::function<void(std::int64_t, std::int64_t)>& body);

// Writes rows [firstRow, firstRow + rows) and columns [k0, k0 + depth) of the matrix as floats,
// column by column: panel[k * 16 + i] (rows <= 16).
using Decoder =
    std::function<void(std::int64_t firstRow, std::int64_t rows, std::int64_t k0, std::int64_t depth, float* panel)>;

// Y = X W^T for X tokens x columns and W rows x columns: W is decoded 16 rows by `depthStep`
// columns at a time and multiplied with every token before the next block.
void matMul(std::int64_t rows, std::int64_t columns, std::int64_t depthStep, const Decoder& decode, const float* x,
            std::int64_t tokens, float* y, const KernelOptions& options);

}  // namespace kivo::kit_local_lm_tensors::panel
