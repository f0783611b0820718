#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "KitLocalLMTensors/DenseWeight.hpp"
#include "KitLocalLMTensors/KernelOptions.hpp"
#include "KitLocalLMTensors/ModelConfig.hpp"
#include "KitLocalLMTensors/QuantizedWeight.hpp"
#include "KitLocalLMTensors/TensorStore.hpp"

namespace kivo::kit_local_lm_tensors {

// One linear layer or embedding table of a model, quantised or not, found by its module path
// ("model.layers.0.self_attn.q_proj"): a module is quantised when the weights hold
// "<path>.scales", in the format the config gives for that module; "<path>.bias", when present,
// is added to every product ([experts, rows] for stacked experts, one row per expert).
class LinearWeight {
 public:
  // Throws RuntimeFailure when "<path>.weight" is missing, when scales are present for a module
  // the config leaves unquantised, or when the tensors do not fit the format.
  static LinearWeight load(const TensorStore& store, const QuantizationConfig& quantization, std::string_view path);

  std::int64_t rows() const;
  std::int64_t columns() const;
  bool isQuantized() const { return std::holds_alternative<QuantizedWeight>(weight_); }
  // The stored matrix: exactly one of them is set.
  const QuantizedWeight* quantized() const { return std::get_if<QuantizedWeight>(&weight_); }
  const DenseWeight* dense() const { return std::get_if<DenseWeight>(&weight_); }
  const std::optional<std::vector<float>>& bias() const { return bias_; }
  std::uint64_t storedBytes() const;

  // Row `index` as floats: an embedding lookup.
  void row(std::int64_t index, std::span<float> out) const;
  // y = W x (+ bias).
  void matVec(std::span<const float> x, std::span<float> y, const KernelOptions& options = {}) const;
  // Y = X W^T (+ bias) for `tokens` rows of X; one row is the matVec product.
  void matMul(std::span<const float> x, std::int64_t tokens, std::span<float> y,
              const KernelOptions& options = {}) const;
  // y += bias for every row of y (nothing without a bias).
  void addBias(std::span<float> y) const;

 private:
  std::variant<QuantizedWeight, DenseWeight> weight_;
  std::optional<std::vector<float>> bias_;
};

}  // namespace kivo::kit_local_lm_tensors
