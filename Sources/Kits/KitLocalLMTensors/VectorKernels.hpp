#pragma once

#include <cstdint>
#include <span>

namespace kivo::kit_local_lm_tensors {

// Plain kernels over rows of floats (row-major, `dim` values per row).

// out = x / sqrt(mean(x^2) + eps) * weight, per row; out may be x.
void rmsNorm(std::span<const float> x, std::span<const float> weight, float eps, std::span<float> out);

// In place, per row of `dim` values; -infinity entries (masked positions) become 0. A row that is
// all -infinity becomes all 0.
void softmax(std::span<float> values, std::int64_t dim);

// out = silu(gate) * up, silu(v) = v / (1 + e^-v); out may be gate or up.
void swiglu(std::span<const float> gate, std::span<const float> up, std::span<float> out);

}  // namespace kivo::kit_local_lm_tensors
