/*
 * Turns stored scales, biases and packed codes into floats, in plain code without vector
 * instructions. dequantizeRange walks a row group by group, reads each group's scale through
 * decodeScale, and applies it to the codes that extractCode unpacks.
 */
#include "KitLocalLMTensors/Dequantize.hpp"

#include <bit>
#include <cstring>
#include <limits>

#include "KitLocalLMTensors/HalfFloat.hpp"

namespace kivo::kit_local_lm_tensors {

float decodeScale(FloatEncoding type, const std::byte* base, std::int64_t index) {
  switch (type) {
    case FloatEncoding::F32: {
      float value;
      // memcpy reads the value at any byte alignment, which a cast pointer would not allow.
      std::memcpy(&value, base + index * 4, 4);
      return value;
    }
    case FloatEncoding::F16:
    case FloatEncoding::BF16: {
      std::uint16_t bits;
      std::memcpy(&bits, base + index * 2, 2);
      return type == FloatEncoding::F16 ? halfToFloat(bits) : bfloat16ToFloat(bits);
    }
    case FloatEncoding::E8M0: {
      const auto exponent = static_cast<std::uint8_t>(base[index]);
      if (exponent == 0xff) return std::numeric_limits<float>::quiet_NaN();
      // Shifting a zero exponent into place would give 0.0, so this power of two is built as a
      // subnormal float. Other exponents need only the shift: 127 becomes 1.0.
      if (exponent == 0) return std::bit_cast<float>(0x00400000u);  // 2^-127
      return std::bit_cast<float>(static_cast<std::uint32_t>(exponent) << 23);
    }
  }
  return 0.0f;
}

void dequantizeRange(const QuantizedLayout& layout, std::int64_t row, std::int64_t columnBegin, std::int64_t count,
                     float* out, std::int64_t outStride) {
  const auto* packed = reinterpret_cast<const std::uint8_t*>(layout.packed + row * layout.rowBytes);
  const std::int64_t scaleBase = row * layout.groupsPerRow;
  // With a group size of 32, columnBegin 64 and count 64 visit groups 2 and 3, written from out[0]
  // and out[32 * outStride]. Whole groups are written, so a count that is not a multiple would run
  // past the requested range.
  for (std::int64_t group = columnBegin / layout.groupSize; group * layout.groupSize < columnBegin + count; ++group) {
    const float scale = decodeScale(layout.scaleType, layout.scales, scaleBase + group);
    const std::int64_t first = group * layout.groupSize;
    float* target = out + (first - columnBegin) * outStride;
    // This format has no bias, so layout.biases is not read on this path.
    if (layout.mxfp4) {
      for (int j = 0; j < layout.groupSize; ++j)
        target[j * outStride] = scale * kE2M1Values[extractCode(packed, first + j, 4)];
      continue;
    }
    const float bias = decodeScale(layout.scaleType, layout.biases, scaleBase + group);
    for (int j = 0; j < layout.groupSize; ++j) {
      target[j * outStride] = scale * static_cast<float>(extractCode(packed, first + j, layout.bits)) + bias;
    }
  }
}

}  // namespace kivo::kit_local_lm_tensors
