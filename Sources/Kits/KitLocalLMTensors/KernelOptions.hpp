#pragma once

#include "KitLocalLMTensors/ThreadPool.hpp"

namespace kivo::kit_local_lm_tensors {

// Which code the kernels run. Automatic takes the best the processor has: AVX2 (with FMA and
// F16C), and for the 4-bit decode product with int8 input AVX-512 (F, BW, VNNI). AVX2 keeps to
// AVX2; AVX512 takes AVX-512 where a kernel has it and AVX2 elsewhere.
enum class KernelBackend { Automatic, Portable, AVX2, AVX512 };

bool cpuHasAVX2();
bool cpuHasAVX512VNNI();

// How the decode product of 4-bit affine weights treats its input on AVX2:
// - Float: in float, as exact as the other paths;
// - Int8: rounded to 8-bit integers per block of 32 values (a scale per block), so that the codes
//   meet it in integer multiply-adds. About twice as fast; each input value is off by at most half
//   its block's step (block maximum / 254), which for the small values of a block with one large
//   value is far coarser than bf16 activations: a model's logits drift by several per cent.
// Other widths, mxfp4, the portable code and the prefill product always compute in float.
enum class DecodeInput { Float, Int8 };

struct KernelOptions {
  ThreadPool* pool = nullptr;  // none: the calling thread alone
  KernelBackend backend = KernelBackend::Automatic;
  DecodeInput decodeInput = DecodeInput::Float;
};

}  // namespace kivo::kit_local_lm_tensors
