/*
 * Loads one layer by its module path and sends each call to the quantised or the dense matrix held
 * in a variant. The presence of a scales tensor decides which one is built. Products first let the
 * kernel fill y and then add the bias in place, so callers must not add it again.
 */
#include "KitLocalLMTensors/LinearWeight.hpp"

#include "KitLocalLMTensors/QuantizedKernels.hpp"
#include "KitLocalLMTensors/RuntimeFailure.hpp"

namespace kivo::kit_local_lm_tensors {

LinearWeight LinearWeight::load(const TensorStore& store, const QuantizationConfig& quantization,
                                std::string_view path) {
  const std::string prefix(path);
  const TensorView& weight = store.require(prefix + ".weight");
  LinearWeight result;
  // The tensors decide, not the config: a module the config quantises but that has no scales is
  // loaded as dense.
  if (const TensorView* scales = store.find(prefix + ".scales")) {
    const auto format = quantization.forModule(path);
    if (!format) throw RuntimeFailure(prefix + " has quantization scales but the config leaves it unquantized");
    result.weight_ = QuantizedWeight::fromTensors(weight, *scales, store.find(prefix + ".biases"), *format);
  } else {
    result.weight_ = DenseWeight::fromTensor(weight);
  }
  // The matrix must be set before this point, because the check compares the bias with
  // result.rows().
  if (const TensorView* bias = store.find(prefix + ".bias")) {
    // Stacked experts keep one bias row per expert ([experts, rows]).
    const bool fits = bias->rank() == 1 ? bias->dim(0) == result.rows()
                                        : bias->elementCount() == result.rows() && weight.rank() == bias->rank() + 1 &&
                                              bias->dim(-1) == weight.dim(-2);
    // A weight of [2, 3, 4] has 6 rows and accepts a bias of [2, 3] or a flat one of 6 values; [3,
    // 2] also has 6 values but is refused, as its last dimension is not 3.
    if (!fits) {
      throw RuntimeFailure(prefix + ".bias does not match the layer's " + std::to_string(result.rows()) + " outputs");
    }
    result.bias_ = toFloatVector(*bias);
  }
  return result;
}

std::int64_t LinearWeight::rows() const {
  return std::visit([](const auto& weight) { return weight.rows(); }, weight_);
}

std::int64_t LinearWeight::columns() const {
  return std::visit([](const auto& weight) { return weight.columns(); }, weight_);
}

std::uint64_t LinearWeight::storedBytes() const {
  return std::visit([](const auto& weight) { return weight.storedBytes(); }, weight_);
}

void LinearWeight::row(std::int64_t index, std::span<float> out) const {
  if (const auto* quantized = std::get_if<QuantizedWeight>(&weight_)) {
    quantized->dequantizeRow(index, out);
  } else {
    std::get<DenseWeight>(weight_).row(index, out);
  }
}

void LinearWeight::matVec(std::span<const float> x, std::span<float> y, const KernelOptions& options) const {
  if (const auto* quantized = std::get_if<QuantizedWeight>(&weight_)) {
    quantizedMatVec(*quantized, x, y, options);
  } else {
    denseMatVec(std::get<DenseWeight>(weight_), x, y, options);
  }
  // The bias comes last because the product overwrites y.
  addBias(y);
}

void LinearWeight::matMul(std::span<const float> x, std::int64_t tokens, std::span<float> y,
                          const KernelOptions& options) const {
  if (const auto* quantized = std::get_if<QuantizedWeight>(&weight_)) {
    quantizedMatMul(*quantized, x, tokens, y, options);
  } else {
    denseMatMul(std::get<DenseWeight>(weight_), x, tokens, y, options);
  }
  addBias(y);
}

void LinearWeight::addBias(std::span<float> y) const {
  if (!bias_) return;
  const auto& bias = *bias_;
  // y holds one run of rows() values per token, so the index wraps at each token: with 3 rows and
  // 2 tokens, y[4] takes bias[1]. The same loop therefore serves matVec and matMul.
  for (std::size_t i = 0; i < y.size(); ++i) y[i] += bias[i % bias.size()];
}

}  // namespace kivo::kit_local_lm_tensors
