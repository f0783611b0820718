/*
 * Builds a checked description of a quantised matrix from its tensors, then slices, measures and
 * decodes it by row. The dtype, shape and format checks happen once, in fromTensors, and the other
 * methods rely on the sizes it derived. The layout holds raw pointers into the tensors' data, so
 * that data must stay in place while the weight or a slice of it is in use.
 */
#include "KitLocalLMTensors/QuantizedWeight.hpp"

#include "KitLocalLMTensors/Dequantize.hpp"
#include "KitLocalLMTensors/RuntimeFailure.hpp"

namespace kivo::kit_local_lm_tensors {
namespace {

[[noreturn]] void fail(const TensorView& weight, const std::string& what) {
  throw RuntimeFailure("quantized weight " + weight.name + ": " + what);
}

std::string shapeText(const TensorView& tensor) {
  std::string text = "[";
  for (std::size_t i = 0; i < tensor.shape.size(); ++i) text += (i ? ", " : "") + std::to_string(tensor.shape[i]);
  return text + "]";
}

// Same leading dimensions and row count; the last dimension may differ.
bool sameRows(const TensorView& a, const TensorView& b) {
  // The loop below indexes both shapes by a's rank, so unequal ranks have to be turned away first.
  if (a.rank() != b.rank()) return false;
  for (int i = 0; i + 1 < a.rank(); ++i) {
    if (a.shape[static_cast<std::size_t>(i)] != b.shape[static_cast<std::size_t>(i)]) return false;
  }
  return true;
}

// Bytes per stored scale. Biases have the scales' type, so this is their stride too.
std::size_t scaleSize(FloatEncoding type) {
  switch (type) {
    case FloatEncoding::F32:
      return 4;
    case FloatEncoding::F16:
    case FloatEncoding::BF16:
      return 2;
    case FloatEncoding::E8M0:
      return 1;
  }
  return 1;
}

}  // namespace

QuantizedWeight QuantizedWeight::fromTensors(const TensorView& weight, const TensorView& scales,
                                             const TensorView* biases, const QuantFormat& format) {
  validate(format);
  if (weight.dtype != DType::U32)
    fail(weight, "packed values are " + std::string(toString(weight.dtype)) + ", not U32");
  if (weight.rank() < 2) fail(weight, "packed values are not a matrix");
  const std::int64_t words = weight.dim(-1);
  // Zero words must be stopped here because the row count below divides by `words`.
  if (words <= 0 || weight.elementCount() == 0) fail(weight, "the matrix is empty");
  const std::int64_t columns = words * 32 / format.bits;
  // Multiplying back catches a division that dropped bits: 4 words at 6 bits are 128 bits, which
  // gives 21 codes but only 126 bits, so the row is refused.
  if (columns * format.bits != words * 32 || columns % format.groupSize != 0) {
    fail(weight, "a row of " + std::to_string(words) + " words does not hold whole groups of " + describe(format));
  }
  QuantizedLayout layout;
  layout.mxfp4 = format.mode == QuantMode::MXFP4;
  layout.bits = format.bits;
  layout.groupSize = format.groupSize;
  layout.columns = columns;
  // Leading dimensions are folded into rows: a shape of [2, 3, 8] becomes 6 rows of 8 words.
  layout.rows = weight.elementCount() / words;
  layout.rowBytes = words * 4;
  layout.groupsPerRow = columns / format.groupSize;
  layout.packed = weight.data.data();

  // With 4 bits and groups of 64, a [10, 16] weight has 128 columns, so its scales must be [10,
  // 2].
  if (!sameRows(weight, scales) || scales.dim(-1) != layout.groupsPerRow) {
    fail(weight, "scales " + shapeText(scales) + " do not match " + shapeText(weight) + " for " + describe(format));
  }
  if (layout.mxfp4) {
    if (scales.dtype != DType::U8) fail(weight, "mxfp4 scales are not U8");
    if (biases) fail(weight, "mxfp4 has no biases");
    layout.scaleType = FloatEncoding::E8M0;
  } else {
    switch (scales.dtype) {
      case DType::F32:
        layout.scaleType = FloatEncoding::F32;
        break;
      case DType::F16:
        layout.scaleType = FloatEncoding::F16;
        break;
      case DType::BF16:
        layout.scaleType = FloatEncoding::BF16;
        break;
      default:
        fail(weight, "scales are " + std::string(toString(scales.dtype)) + ", not F16, BF16 or F32");
    }
    if (!biases) fail(weight, "biases are missing");
    // The layout records one element type for both arrays, and rowSlice moves both pointers by the
    // same offset, so they must match exactly.
    if (biases->dtype != scales.dtype || biases->shape != scales.shape) {
      fail(weight, "biases " + shapeText(*biases) + " do not match the scales " + shapeText(scales));
    }
    layout.biases = biases->data.data();
  }
  layout.scales = scales.data.data();
  QuantizedWeight result;
  result.layout_ = layout;
  result.format_ = format;
  return result;
}

// Ten rows of 128 4-bit codes in groups of 64 with BF16 scales and biases take 640 + 20 * 2 * 2 =
// 720 bytes.
std::uint64_t QuantizedWeight::storedBytes() const {
  const auto groups = static_cast<std::uint64_t>(layout_.rows * layout_.groupsPerRow);
  const auto perScale = scaleSize(layout_.scaleType);
  return static_cast<std::uint64_t>(layout_.rows * layout_.rowBytes) + groups * perScale * (layout_.biases ? 2 : 1);
}

QuantizedWeight QuantizedWeight::rowSlice(std::int64_t first, std::int64_t count) const {
  // Comparing `count` with the rows left avoids overflow in first + count. An empty slice is
  // allowed, even at first == rows.
  if (first < 0 || count < 0 || first > layout_.rows || count > layout_.rows - first) {
    throw RuntimeFailure("row slice out of range");
  }
  QuantizedWeight slice = *this;
  const auto perScale = static_cast<std::int64_t>(scaleSize(layout_.scaleType));
  slice.layout_.rows = count;
  // The slice shares the parent's memory. These are byte pointers, so each offset is in bytes, and
  // row 0 of the slice is the parent's row `first`.
  slice.layout_.packed += first * layout_.rowBytes;
  slice.layout_.scales += first * layout_.groupsPerRow * perScale;
  if (slice.layout_.biases) slice.layout_.biases += first * layout_.groupsPerRow * perScale;
  return slice;
}

// `row` counts from the start of this weight, so in a slice it is relative to the slice. `out`
// must hold exactly one row.
void QuantizedWeight::dequantizeRow(std::int64_t row, std::span<float> out) const {
  if (row < 0 || row >= layout_.rows) throw RuntimeFailure("row " + std::to_string(row) + " out of range");
  if (static_cast<std::int64_t>(out.size()) != layout_.columns) throw RuntimeFailure("output row has the wrong size");
  dequantizeRange(layout_, row, 0, layout_.columns, out.data());
}

}  // namespace kivo::kit_local_lm_tensors
