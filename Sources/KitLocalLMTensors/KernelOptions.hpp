#pragma once

#include "KitLocalLMTensors/ThreadPool.hpp"

namespace kivo::kit_local_lm_tensors {

// Which code the kernels run: Automatic takes AVX2 (with FMA and F16C) when the processor has it.
enum class KernelBackend { Automatic, Portable, AVX2 };

bool cpuHasAVX2();

// How the decode product of 4-bit affine weights treats its input on AVX2:
// - Float: in float, as exact as the other paths;
// - Int8: rounded to 8-bit integers per block of 32 values (a scale per block), so that the codes
//   meet it in integer multiply-adds. About twice as fast; each input value is off by at most half
//   its block's step (block maximum / 254), about the rounding of bf16 activations.
// Other widths, mxfp4, the portable code and the prefill product always compute in float.
enum class DecodeInput { Float, Int8 };

struct KernelOptions {
  ThreadPool* pool = nullptr;  // none: the calling thread alone
  KernelBackend backend = KernelBackend::Automatic;
  DecodeInput decodeInput = DecodeInput::Float;
};

}  // namespace kivo::kit_local_lm_tensors
