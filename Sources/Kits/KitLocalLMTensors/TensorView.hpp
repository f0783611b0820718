#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "KitLocalLMTensors/DType.hpp"

namespace kivo::kit_local_lm_tensors {

// One tensor of a model file: its bytes stay in the file's mapping, which outlives the view as long
// as the file (or the store that opened it) is alive. The data is not necessarily aligned.
struct TensorView {
  std::string name;
  DType dtype = DType::F32;
  std::vector<std::int64_t> shape;
  std::span<const std::byte> data;

  std::int64_t elementCount() const;
  int rank() const { return static_cast<int>(shape.size()); }
  // The size of dimension `index`, counted from the end when negative.
  std::int64_t dim(int index) const;
};

// The tensor's elements as floats (F32, F16, BF16 or F64), for small vectors such as norm weights.
// Throws RuntimeFailure for other element types.
std::vector<float> toFloatVector(const TensorView& tensor);

}  // namespace kivo::kit_local_lm_tensors
