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
  // "default", "linear", "llama3", "longrope", "yarn" and "proportional" are built; any other type
  // is refused.
  std::optional<RopeScaling> scaling;
  // The model's context length, which "longrope" scales by.
  std::int64_t maxPositionEmbeddings = 0;

  // From a model's config: its head size, partial rotary factor, base and scaling.
  static RopeParameters fromConfig(const ModelConfig& config);
};

// Rotary position embedding with the inverse frequencies computed once.
class RotaryEmbedding {
 public:
  // Throws RuntimeFailure for an unknown scaling type or sizes out of range.
  explicit RotaryEmbedding(const RopeParameters& parameters);

  // Rotates `heads` consecutive heads of headDim values for the token at `position` ("longrope"
  // first multiplies the rotated values by its scale).
  void apply(std::span<float> values, std::int64_t heads, std::int64_t position) const;

  // The same in two steps, so that a position's angles are computed once for every layer:
  // `cosine` and `sine` hold one value per rotated pair (rotaryDims / 2).
  void rotation(std::int64_t position, std::span<float> cosine, std::span<float> sine) const;
  void applyRotation(std::span<float> values, std::int64_t heads, std::span<const float> cosine,
                     std::span<const float> sine) const;
  std::int64_t pairCount() const { return static_cast<std::int64_t>(inverseFrequencies_.size()); }

  // Angle per position of each rotated pair.
  const std::vector<double>& inverseFrequencies() const { return inverseFrequencies_; }
  float inputScale() const { return inputScale_; }

 private:
  RopeParameters parameters_;
  std::vector<double> inverseFrequencies_;
  float inputScale_ = 1.0f;
};

}  // namespace kivo::kit_local_lm_tensors
