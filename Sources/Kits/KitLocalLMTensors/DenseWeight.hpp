#pragma once

#include <cstdint>
#include <span>

#include "KitLocalLMTensors/KernelOptions.hpp"
#include "KitLocalLMTensors/QuantizedLayout.hpp"
#include "KitLocalLMTensors/TensorView.hpp"

namespace kivo::kit_local_lm_tensors {

// A linear layer (or embedding table) kept in F32, F16 or BF16: the modules a quantised model
// leaves unquantised, and models that are not quantised at all. Leading dimensions count as rows.
class DenseWeight {
 public:
  // Throws RuntimeFailure for another element type or a tensor that is not a matrix.
  static DenseWeight fromTensor(const TensorView& tensor);

  std::int64_t rows() const { return rows_; }
  std::int64_t columns() const { return columns_; }
  FloatEncoding encoding() const { return encoding_; }
  const std::byte* data() const { return data_; }
  std::uint64_t storedBytes() const;

  // One row as floats (out.size() == columns()).
  void row(std::int64_t index, std::span<float> out) const;

 private:
  FloatEncoding encoding_ = FloatEncoding::F32;
  std::int64_t rows_ = 0;
  std::int64_t columns_ = 0;
  const std::byte* data_ = nullptr;
};

// y = W x for one token.
void denseMatVec(const DenseWeight& weight, std::span<const float> x, std::span<float> y,
                 const KernelOptions& options = {});

// Y = X W^T for `tokens` tokens, X tokens x columns and Y tokens x rows, row-major.
void denseMatMul(const DenseWeight& weight, std::span<const float> x, std::int64_t tokens, std::span<float> y,
                 const KernelOptions& options = {});

}  // namespace kivo::kit_local_lm_tensors
