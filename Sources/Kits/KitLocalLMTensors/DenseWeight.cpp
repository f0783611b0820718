/*
 * Wraps a float tensor as a matrix without copying it, and multiplies it with float vectors.
 * fromTensor checks type and shape and keeps a pointer into the tensor's bytes, so those bytes
 * must outlive the DenseWeight. Elements are decoded to float while a product runs. A single token
 * goes through denseMatVec, which splits the rows over the pool; other token counts go through the
 * shared panel product.
 */
#include "KitLocalLMTensors/DenseWeight.hpp"

#include <algorithm>

#include "KitLocalLMTensors/Dequantize.hpp"
#include "KitLocalLMTensors/PanelProduct.hpp"
#include "KitLocalLMTensors/RuntimeFailure.hpp"

#if KIVO_TENSORS_AVX2
#include "KitLocalLMTensors/QuantizedKernelsAVX2.hpp"
#endif

namespace kivo::kit_local_lm_tensors {
namespace {

constexpr std::int64_t kPanelDepth = 256;

std::int64_t elementBytes(FloatEncoding encoding) { return encoding == FloatEncoding::F32 ? 4 : 2; }

}  // namespace

DenseWeight DenseWeight::fromTensor(const TensorView& tensor) {
  DenseWeight weight;
  switch (tensor.dtype) {
    case DType::F32:
      weight.encoding_ = FloatEncoding::F32;
      break;
    case DType::F16:
      weight.encoding_ = FloatEncoding::F16;
      break;
    case DType::BF16:
      weight.encoding_ = FloatEncoding::BF16;
      break;
    default:
      throw RuntimeFailure("weight " + tensor.name + " is " + std::string(toString(tensor.dtype)) +
                           ", not F32, F16 or BF16");
  }
  // The element count is tested as well as the last dimension, since a zero leading dimension
  // would give a matrix without rows.
  if (tensor.rank() < 2 || tensor.dim(-1) <= 0 || tensor.elementCount() == 0) {
    throw RuntimeFailure("weight " + tensor.name + " is not a matrix");
  }
  weight.columns_ = tensor.dim(-1);
  // Leading dimensions fold into rows: a [2, 3, 4] tensor becomes 6 rows of 4 columns.
  weight.rows_ = tensor.elementCount() / weight.columns_;
  weight.data_ = tensor.data.data();
  return weight;
}

std::uint64_t DenseWeight::storedBytes() const {
  return static_cast<std::uint64_t>(rows_ * columns_ * elementBytes(encoding_));
}

void DenseWeight::row(std::int64_t index, std::span<float> out) const {
  if (index < 0 || index >= rows_) throw RuntimeFailure("row " + std::to_string(index) + " out of range");
  if (static_cast<std::int64_t>(out.size()) != columns_) throw RuntimeFailure("output row has the wrong size");
  for (std::int64_t c = 0; c < columns_; ++c)
    out[static_cast<std::size_t>(c)] = decodeScale(encoding_, data_, index * columns_ + c);
}

void denseMatVec(const DenseWeight& weight, std::span<const float> x, std::span<float> y,
                 const KernelOptions& options) {
  if (static_cast<std::int64_t>(x.size()) != weight.columns() || static_cast<std::int64_t>(y.size()) != weight.rows()) {
    throw RuntimeFailure("matrix-vector sizes do not match the weight");
  }
  const std::int64_t columns = weight.columns();
  // Rows per task, so that one task covers about 32 KiB of weights: 4096 F16 columns take 8192
  // bytes, which gives 4 rows. Rows longer than 32 KiB would give 0, hence the minimum of 1.
  const std::int64_t grain = std::max<std::int64_t>(1, 32768 / (columns * elementBytes(weight.encoding())));
  if (panel::useAVX2(options.backend)) {
#if KIVO_TENSORS_AVX2
    panel::forRange(options.pool, weight.rows(), grain, [&](std::int64_t begin, std::int64_t end) {
      avx2::denseRows(weight.encoding(), weight.data(), columns, x.data(), begin, end, y.data());
    });
    return;
#endif
  }
  // Each task writes only y[begin] to y[end - 1], so the tasks share no output and need no lock.
  panel::forRange(options.pool, weight.rows(), grain, [&](std::int64_t begin, std::int64_t end) {
    for (std::int64_t r = begin; r < end; ++r) {
      float sum = 0.0f;
      for (std::int64_t c = 0; c < columns; ++c)
        sum += decodeScale(weight.encoding(), weight.data(), r * columns + c) * x[static_cast<std::size_t>(c)];
      y[static_cast<std::size_t>(r)] = sum;
    }
  });
}

void denseMatMul(const DenseWeight& weight, std::span<const float> x, std::int64_t tokens, std::span<float> y,
                 const KernelOptions& options) {
  if (tokens < 0 || static_cast<std::int64_t>(x.size()) != tokens * weight.columns() ||
      static_cast<std::int64_t>(y.size()) != tokens * weight.rows()) {
    throw RuntimeFailure("matrix product sizes do not match the weight");
  }
  // This must stay in step with denseMatVec, which never calls back here.
  if (tokens == 1) {
    denseMatVec(weight, x, y, options);
    return;
  }
  const std::int64_t columns = weight.columns();
  // Fills a block for panel::matMul with the rows side by side: the values of one column for up to
  // 16 rows are adjacent, and the next column starts 16 floats later. Row firstRow + 2 at column
  // k0 + 3 lands in block[50].
  const panel::Decoder decode = [&](std::int64_t firstRow, std::int64_t rows, std::int64_t k0, std::int64_t depth,
                                    float* block) {
    for (std::int64_t i = 0; i < rows; ++i) {
      for (std::int64_t k = 0; k < depth; ++k) {
        block[k * 16 + i] = decodeScale(weight.encoding(), weight.data(), (firstRow + i) * columns + k0 + k);
      }
    }
  };
  panel::matMul(weight.rows(), columns, kPanelDepth, decode, x.data(), tokens, y.data(), options);
}

}  // namespace kivo::kit_local_lm_tensors
