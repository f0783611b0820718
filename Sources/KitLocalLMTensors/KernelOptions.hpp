#pragma once

#include "KitLocalLMTensors/ThreadPool.hpp"

namespace kivo::kit_local_lm_tensors {

// Which code the kernels run: Automatic takes AVX2 (with FMA and F16C) when the processor has it.
enum class KernelBackend { Automatic, Portable, AVX2 };

bool cpuHasAVX2();

struct KernelOptions {
  ThreadPool* pool = nullptr;  // none: the calling thread alone
  KernelBackend backend = KernelBackend::Automatic;
};

}  // namespace kivo::kit_local_lm_tensors
