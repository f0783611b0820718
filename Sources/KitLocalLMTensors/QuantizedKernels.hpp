#pragma once

#include <cstdint>
#include <span>

#include "KitLocalLMTensors/QuantizedWeight.hpp"
#include "KitLocalLMTensors/ThreadPool.hpp"

namespace kivo::kit_local_lm_tensors {

// Which code the kernels run: Automatic takes AVX2 (with FMA and F16C) when the processor has it.
enum class KernelBackend { Automatic, Portable, AVX2 };

bool cpuHasAVX2();

struct KernelOptions {
  ThreadPool* pool = nullptr;  // none: the calling thread alone
  KernelBackend backend = KernelBackend::Automatic;
};

// Decode: y = W x for one token (x.size() == columns, y.size() == rows).
void quantizedMatVec(const QuantizedWeight& weight, std::span<const float> x, std::span<float> y,
                     const KernelOptions& options = {});

// Prefill: Y = X W^T for `tokens` tokens, X tokens x columns and Y tokens x rows, both row-major.
// The matrix is decoded a block at a time and multiplied with every token before the next block.
void quantizedMatMul(const QuantizedWeight& weight, std::span<const float> x, std::int64_t tokens, std::span<float> y,
                     const KernelOptions& options = {});

}  // namespace kivo::kit_local_lm_tensors
