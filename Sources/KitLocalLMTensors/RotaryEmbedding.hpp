#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "KitLocalLMTensors/ModelConfig.hpp"

namespace kivo::kit_local_lm_tensors {

struct RopeParameters {
  std::int64_t headDim = 0;
  std::int64_t rotaryDims = 0;  // the first rotaryDims values of each head turn; the rest stay
  double base = 10000.0;
  // false: pairs (i, i + rotaryDims / 2) as the llama-style models use; true: pairs (2i, 2i + 1).
  bool traditional = false;
  // "default", "linear" and "llama3" are built; any other type is refused.
  std::optional<RopeScaling> scaling;

  // From a model's config: its head size, partial rotary factor, base and scaling.
  static RopeParameters fromConfig(const ModelConfig& config);
};

// Rotary position embedding with the inverse frequencies computed once.
class RotaryEmbedding {
 public:
  // Throws RuntimeFailure for an unknown scaling type or sizes out of range.
  explicit RotaryEmbedding(const RopeParameters& parameters);

  // Rotates `heads` consecutive heads of headDim values for the token at `position`.
  void apply(std::span<float> values, std::int64_t heads, std::int64_t position) const;

  // Angle per position of each rotated pair.
  const std::vector<double>& inverseFrequencies() const { return inverseFrequencies_; }

 private:
  RopeParameters parameters_;
  std::vector<double> inverseFrequencies_;
};

}  // namespace kivo::kit_local_lm_tensors
