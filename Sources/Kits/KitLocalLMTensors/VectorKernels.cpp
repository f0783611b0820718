/*
 * Normalises and activates rows of floats in single-threaded loops that keep no state between
 * calls. Sizes are checked before the first write, so a mismatch throws with the output untouched.
 */
#include "KitLocalLMTensors/VectorKernels.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "KitLocalLMTensors/RuntimeFailure.hpp"

namespace kivo::kit_local_lm_tensors {

void rmsNorm(std::span<const float> x, std::span<const float> weight, float eps, std::span<float> out) {
  const auto dim = weight.size();
  if (dim == 0 || x.size() % dim != 0 || out.size() != x.size()) throw RuntimeFailure("rms norm sizes do not match");
  for (std::size_t row = 0; row < x.size(); row += dim) {
    // Each row is summed in full, in double, before its first output is written, which is what
    // lets out be x.
    double squares = 0.0;
    for (std::size_t i = 0; i < dim; ++i) squares += static_cast<double>(x[row + i]) * x[row + i];
    const auto inverse = static_cast<float>(1.0 / std::sqrt(squares / static_cast<double>(dim) + eps));
    for (std::size_t i = 0; i < dim; ++i) out[row + i] = x[row + i] * inverse * weight[i];
  }
}

void softmax(std::span<float> values, std::int64_t dim) {
  if (dim <= 0 || values.size() % static_cast<std::size_t>(dim) != 0)
    throw RuntimeFailure("softmax sizes do not match");
  const auto width = static_cast<std::size_t>(dim);
  for (std::size_t row = 0; row < values.size(); row += width) {
    const auto line = values.subspan(row, width);
    const float maximum = *std::max_element(line.begin(), line.end());
    // Subtracting a maximum of -infinity from itself would give NaN, so this row is settled here.
    if (maximum == -std::numeric_limits<float>::infinity()) {
      std::fill(line.begin(), line.end(), 0.0f);
      continue;
    }
    float sum = 0.0f;
    for (auto& value : line) {
      // For finite values the largest exponent is 0, so nothing overflows and sum is at least 1:
      // {1000, 1000} becomes {1, 1}, then {0.5, 0.5}.
      value = std::exp(value - maximum);
      sum += value;
    }
    const float inverse = 1.0f / sum;
    for (auto& value : line) value *= inverse;
  }
}

void swiglu(std::span<const float> gate, std::span<const float> up, std::span<float> out) {
  if (gate.size() != up.size() || out.size() != gate.size()) throw RuntimeFailure("swiglu sizes do not match");
  for (std::size_t i = 0; i < gate.size(); ++i) {
    const float g = gate[i];
    // At a gate of -100 the exponential overflows to infinity and the quotient is -0, not NaN.
    out[i] = g / (1.0f + std::exp(-g)) * up[i];
  }
}

}  // namespace kivo::kit_local_lm_tensors
