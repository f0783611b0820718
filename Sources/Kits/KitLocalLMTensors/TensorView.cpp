/*
 * Answers shape questions about a tensor and copies its raw bytes out as floats. The conversion
 * takes its element count from the shape and never compares it with the length of the data, so it
 * relies on the byte span covering shape times element size.
 */
#include "KitLocalLMTensors/TensorView.hpp"

#include <cstring>

#include "KitLocalLMTensors/HalfFloat.hpp"
#include "KitLocalLMTensors/RuntimeFailure.hpp"

namespace kivo::kit_local_lm_tensors {

// A scalar has an empty shape and counts as one element; a zero extent makes the count 0.
std::int64_t TensorView::elementCount() const {
  std::int64_t count = 1;
  for (auto extent : shape) count *= extent;  // the reader has checked the product for overflow
  return count;
}

std::int64_t TensorView::dim(int index) const {
  // With rank 3, index -1 becomes 2; -4 becomes -1 and is refused below, as 3 is.
  const int position = index < 0 ? rank() + index : index;
  if (position < 0 || position >= rank()) {
    throw RuntimeFailure("tensor " + name + " has no dimension " + std::to_string(index));
  }
  return shape[static_cast<std::size_t>(position)];
}

std::vector<float> toFloatVector(const TensorView& tensor) {
  const auto count = static_cast<std::size_t>(tensor.elementCount());
  std::vector<float> values(count);
  const std::byte* bytes = tensor.data.data();
  switch (tensor.dtype) {
    case DType::F32:
      std::memcpy(values.data(), bytes, count * sizeof(float));
      break;
    case DType::F64:
      for (std::size_t i = 0; i < count; ++i) {
        double value;
        // Goes through memcpy because the bytes may be unaligned for a direct load.
        std::memcpy(&value, bytes + i * sizeof(double), sizeof value);
        values[i] = static_cast<float>(value);
      }
      break;
    case DType::F16:
    case DType::BF16:
      for (std::size_t i = 0; i < count; ++i) {
        std::uint16_t bits;
        std::memcpy(&bits, bytes + i * 2, 2);
        values[i] = tensor.dtype == DType::F16 ? halfToFloat(bits) : bfloat16ToFloat(bits);
      }
      break;
    default:
      throw RuntimeFailure("tensor " + tensor.name + " has element type " + std::string(toString(tensor.dtype)) +
                           ", expected a floating-point type");
  }
  return values;
}

}  // namespace kivo::kit_local_lm_tensors
