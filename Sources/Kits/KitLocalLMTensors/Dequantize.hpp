#pragma once

#include <cstdint>

#include "KitLocalLMTensors/QuantizedLayout.hpp"

namespace kivo::kit_local_lm_tensors {

// Portable decoding of quantised rows, shared by the weight view and the kernels.

// Scale or bias number `index` of the array at `base`, as float.
float decodeScale(FloatEncoding type, const std::byte* base, std::int64_t index);

// Elements [columnBegin, columnBegin + count) of `row` as floats, written `outStride` apart.
// columnBegin and count are multiples of the group size.
void dequantizeRange(const QuantizedLayout& layout, std::int64_t row, std::int64_t columnBegin, std::int64_t count,
                     float* out, std::int64_t outStride = 1);

}  // namespace kivo::kit_local_lm_tensors
