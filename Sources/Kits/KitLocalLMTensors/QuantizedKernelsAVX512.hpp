#pragma once

#include <cstdint>

#include "KitLocalLMTensors/QuantizedLayout.hpp"

// The 4-bit decode product with int8 input built for AVX-512 (F, BW, VNNI); called only when the
// processor has them. It reads the input as the AVX2 quantizeInput lays it out.
namespace kivo::kit_local_lm_tensors::avx512 {

// y[r] = the codes of row r times the int8 input, scaled, for r in [begin, end); the biases' part
// is left to the caller. `scratch` needs room for 2 * groupsPerRow + 16 floats.
void int8MatVecRows(const QuantizedLayout& layout, const float* x, const std::int8_t* codes, const float* steps,
                    float* scratch, std::int64_t begin, std::int64_t end, float* y);

}  // namespace kivo::kit_local_lm_tensors::avx512
