#pragma once

#include <cstdint>
#include <span>

#include "KitLocalLMTensors/QuantFormat.hpp"
#include "KitLocalLMTensors/QuantizedLayout.hpp"
#include "KitLocalLMTensors/TensorView.hpp"

namespace kivo::kit_local_lm_tensors {

// A quantised linear layer as MLX stores it: "weight" U32 [..., rows, columns * bits / 32] with the
// values of a row as one little-endian bit stream (element j at bits j*bits .. j*bits+bits-1),
// "scales" and "biases" [..., rows, columns / groupSize] in F16, BF16 or F32 (mxfp4: U8 e8m0
// scales, no biases). Leading dimensions (stacked experts) count as more rows.
class QuantizedWeight {
 public:
  // Checks the tensors' types and shapes against the format; throws RuntimeFailure on a mismatch.
  static QuantizedWeight fromTensors(const TensorView& weight, const TensorView& scales, const TensorView* biases,
                                     const QuantFormat& format);

  const QuantizedLayout& layout() const { return layout_; }
  const QuantFormat& format() const { return format_; }
  std::int64_t rows() const { return layout_.rows; }
  std::int64_t columns() const { return layout_.columns; }
  // Bytes the kernels read for one pass over the matrix: packed values, scales and biases.
  std::uint64_t storedBytes() const;

  // Rows [first, first + count), e.g. one expert of a stacked tensor.
  QuantizedWeight rowSlice(std::int64_t first, std::int64_t count) const;

  // The real values of one row (out.size() == columns()).
  void dequantizeRow(std::int64_t row, std::span<float> out) const;

 private:
  QuantizedLayout layout_;
  QuantFormat format_;
};

}  // namespace kivo::kit_local_lm_tensors
