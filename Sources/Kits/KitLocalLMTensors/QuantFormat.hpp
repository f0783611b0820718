#pragma once

#include <string>

namespace kivo::kit_local_lm_tensors {

// How a linear layer's weights are stored:
// - affine: w = scale * q + bias per group of `groupSize` inputs, q unsigned with `bits` bits,
//   bits 2, 3, 4, 5, 6 or 8, groups of 32, 64 or 128;
// - mxfp4: 4-bit e2m1 values times a power-of-two e8m0 scale per group of 32, no bias.
enum class QuantMode { Affine, MXFP4 };

struct QuantFormat {
  QuantMode mode = QuantMode::Affine;
  int bits = 4;
  int groupSize = 64;

  bool operator==(const QuantFormat&) const = default;
};

// Throws RuntimeFailure when the combination is not one the runtime reads.
void validate(const QuantFormat& format);
std::string describe(const QuantFormat& format);

}  // namespace kivo::kit_local_lm_tensors
