// Built with -mavx2 -mfma -mf16c. It includes no header with inline code of its own beyond the
// intrinsics, so nothing built here for AVX2 can stand in for code the rest of the program calls.
#include "KitLocalLMTensors/QuantizedKernelsAVX2.hpp"

#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace kivo::kit_local_lm_tensors::avx2 {

namespace {

// Eight encoded values from `base + index` as floats, converted in registers (F32, F16, BF16).
template <FloatEncoding Type>
inline __m256 encodedVector(const std::byte* base, std::int64_t index) {
  if constexpr (Type == FloatEncoding::F32) {
    return _mm256_loadu_ps(reinterpret_cast<const float*>(base + index * 4));
  } else {
    const __m128i halves = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + index * 2));
    if constexpr (Type == FloatEncoding::F16) return _mm256_cvtph_ps(halves);
    return _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_cvtepu16_epi32(halves), 16));
  }
}

template <FloatEncoding Type>
inline float encodedValue(const std::byte* base, std::int64_t index) {
  float value;
  if constexpr (Type == FloatEncoding::F32) {
    std::memcpy(&value, base + index * 4, 4);
  } else {
    std::uint16_t bits;
    std::memcpy(&bits, base + index * 2, 2);
    if constexpr (Type == FloatEncoding::F16) {
      value = _cvtsh_ss(bits);
    } else {
      const std::uint32_t wide = static_cast<std::uint32_t>(bits) << 16;
      std::memcpy(&value, &wide, 4);
    }
  }
  return value;
}

// out[i] = the value at `base + first + i` for i < count, eight at a time.
template <FloatEncoding Type>
void decodeEncoded(const std::byte* base, std::int64_t first, std::int64_t count, float* out) {
  std::int64_t i = 0;
  for (; i + 8 <= count; i += 8) _mm256_storeu_ps(out + i, encodedVector<Type>(base, first + i));
  if (i < count && count >= 8) {
    // The last eight again, overlapping the ones before: no scalar tail.
    _mm256_storeu_ps(out + count - 8, encodedVector<Type>(base, first + count - 8));
    return;
  }
  for (; i < count; ++i) out[i] = encodedValue<Type>(base, first + i);
}

}  // namespace

void decodeScales(FloatEncoding type, const std::byte* base, std::int64_t first, std::int64_t count, float* out) {
  switch (type) {
    case FloatEncoding::F32:
      std::memcpy(out, base + first * 4, static_cast<std::size_t>(count) * 4);
      return;
    case FloatEncoding::F16:
      decodeEncoded<FloatEncoding::F16>(base, first, count, out);
      return;
    case FloatEncoding::BF16:
      decodeEncoded<FloatEncoding::BF16>(base, first, count, out);
      return;
    case FloatEncoding::E8M0:
      for (std::int64_t i = 0; i < count; ++i) {
        const auto exponent = static_cast<std::uint8_t>(base[first + i]);
        const std::uint32_t bits = exponent == 0xff ? 0x7fc00000u
                                   : exponent == 0  ? 0x00400000u
                                                    : (std::uint32_t{exponent} << 23);
        std::memcpy(out + i, &bits, 4);
      }
      return;
  }
}

namespace {

inline float horizontalSum(__m256 v) {
  const __m128 sum4 = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
  const __m128 sum2 = _mm_add_ps(sum4, _mm_movehl_ps(sum4, sum4));
  return _mm_cvtss_f32(_mm_add_ss(sum2, _mm_movehdup_ps(sum2)));
}

// The scale of each of the eight lanes of chunk `chunk` (lane w holds elements per*w .. per*w+per-1).
inline __m256 laneScales(const float* scales, std::int64_t chunkStart, int perLane, int groupSize) {
  const int lanesPerGroup = groupSize / perLane;
  const std::int64_t firstGroup = chunkStart / groupSize;
  if (lanesPerGroup >= 8) return _mm256_set1_ps(scales[firstGroup]);
  alignas(32) float lanes[8];
  for (int w = 0; w < 8; ++w) lanes[w] = scales[firstGroup + w / lanesPerGroup];
  return _mm256_load_ps(lanes);
}

// A generated token reads each weight once, straight from memory, and the processor's own
// prefetcher does not follow a stream across a page boundary: the kernels ask for the bytes a page
// ahead of the ones they read. A prefetch never faults, so the address may lie past the matrix.
constexpr std::uintptr_t kPrefetchDistance = 4096;

inline void prefetchAhead(const std::uint8_t* bytes) {
  _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(bytes) + kPrefetchDistance),
               _MM_HINT_T0);
}

// Bits 2, 4 or 8, affine, `Rows` rows at once sharing the input loads: eight words at a time; the
// k-th code of every word is masked in place (no shift) and meets the input interleaved to match
// and scaled to undo the code's offset exactly (permuteInput). Converted, a code masked in place is
// worth 2^(k * Bits) times its value; with `Subnormal` the masked bits are taken as a float as they
// are, the subnormal (or smallest normal) value * 2^-149 for codes in the low 24 bits, which spares
// the conversion; codes above those are shifted down instead, as is the top one, which as a signed
// lane could read negative.
template <int Bits, int Rows, bool Subnormal>
inline void affineChunk(const std::uint8_t* const* rows, const float* xs, std::int64_t c, __m256 (&dot)[Rows][2]) {
  constexpr int perLane = 32 / Bits;
  constexpr int inPlace = Subnormal ? 24 / Bits : perLane - 1;
  __m256i words[Rows];
  for (int i = 0; i < Rows; ++i) {
    prefetchAhead(rows[i] + c * 32);
    words[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[i] + c * 32));
    dot[i][0] = dot[i][1] = _mm256_setzero_ps();
  }
  const auto asFloats = [](__m256i codes) {
    return Subnormal ? _mm256_castsi256_ps(codes) : _mm256_cvtepi32_ps(codes);
  };
#pragma GCC unroll 16
  for (int k = 0; k < perLane - 1; ++k) {
    const __m256 input = _mm256_loadu_ps(xs + k * 8);
    for (int i = 0; i < Rows; ++i) {
      const __m256i codes =
          k < inPlace ? _mm256_and_si256(words[i], _mm256_set1_epi32(((1 << Bits) - 1) << (Bits * k)))
                      : _mm256_and_si256(_mm256_srli_epi32(words[i], Bits * k), _mm256_set1_epi32((1 << Bits) - 1));
      dot[i][k & 1] = _mm256_fmadd_ps(asFloats(codes), input, dot[i][k & 1]);
    }
  }
  const __m256 input = _mm256_loadu_ps(xs + (perLane - 1) * 8);
  for (int i = 0; i < Rows; ++i) {
    const __m256 codes = asFloats(_mm256_srli_epi32(words[i], Bits * (perLane - 1)));
    dot[i][(perLane - 1) & 1] = _mm256_fmadd_ps(codes, input, dot[i][(perLane - 1) & 1]);
  }
}

// The rows' dots times `unscale` (permuteInput's factor), then their columns past the last chunk.
template <int Bits, int Rows, bool Subnormal>
void affineRowsDot(const QuantizedLayout& layout, const std::uint8_t* const* rows, const float* x,
                   const float* permuted, float unscale, float* const* scales, float* out) {
  constexpr int perLane = 32 / Bits;
  constexpr int chunkElements = 8 * perLane;
  const std::int64_t chunks = layout.columns / chunkElements;
  __m256 total[Rows];
  for (int i = 0; i < Rows; ++i) total[i] = _mm256_setzero_ps();
  __m256 dot[Rows][2];
  if (layout.groupSize == chunkElements) {
    // A group per chunk (4-bit groups of 64): chunk c takes scale c. Two chunks at a time, their
    // products in flight together and added to the total in turn.
    std::int64_t c = 0;
    for (; c + 2 <= chunks; c += 2) {
      __m256 second[Rows][2];
      affineChunk<Bits, Rows, Subnormal>(rows, permuted + c * chunkElements, c, dot);
      affineChunk<Bits, Rows, Subnormal>(rows, permuted + (c + 1) * chunkElements, c + 1, second);
      for (int i = 0; i < Rows; ++i) {
        const __m256 first = _mm256_add_ps(dot[i][0], dot[i][1]);
        const __m256 next = _mm256_add_ps(second[i][0], second[i][1]);
        total[i] = _mm256_fmadd_ps(first, _mm256_broadcast_ss(scales[i] + c), total[i]);
        total[i] = _mm256_fmadd_ps(next, _mm256_broadcast_ss(scales[i] + c + 1), total[i]);
      }
    }
    for (; c < chunks; ++c) {
      affineChunk<Bits, Rows, Subnormal>(rows, permuted + c * chunkElements, c, dot);
      for (int i = 0; i < Rows; ++i) {
        total[i] = _mm256_fmadd_ps(_mm256_add_ps(dot[i][0], dot[i][1]), _mm256_broadcast_ss(scales[i] + c), total[i]);
      }
    }
  } else if (layout.groupSize % chunkElements == 0) {
    // Groups of whole chunks (4-bit groups of 64 or 128): one scale per group, no lane lookup.
    const std::int64_t chunksPerGroup = layout.groupSize / chunkElements;
    for (std::int64_t c = 0, g = 0; c < chunks; ++g) {
      __m256 scale[Rows];
      for (int i = 0; i < Rows; ++i) scale[i] = _mm256_broadcast_ss(scales[i] + g);
      for (const std::int64_t groupEnd = std::min(chunks, c + chunksPerGroup); c < groupEnd; ++c) {
        affineChunk<Bits, Rows, Subnormal>(rows, permuted + c * chunkElements, c, dot);
        for (int i = 0; i < Rows; ++i) total[i] = _mm256_fmadd_ps(_mm256_add_ps(dot[i][0], dot[i][1]), scale[i], total[i]);
      }
    }
  } else {
    for (std::int64_t c = 0; c < chunks; ++c) {
      affineChunk<Bits, Rows, Subnormal>(rows, permuted + c * chunkElements, c, dot);
      for (int i = 0; i < Rows; ++i) {
        total[i] = _mm256_fmadd_ps(_mm256_add_ps(dot[i][0], dot[i][1]),
                                   laneScales(scales[i], c * chunkElements, perLane, layout.groupSize), total[i]);
      }
    }
  }
  for (int i = 0; i < Rows; ++i) {
    float sum = horizontalSum(total[i]) * unscale;
    for (std::int64_t column = chunks * chunkElements; column < layout.columns; ++column) {
      sum += scales[i][column / layout.groupSize] * static_cast<float>(extractCode(rows[i], column, Bits)) * x[column];
    }
    out[i] = sum;
  }
}

// mxfp4: eight words at a time, the k-th code of every word looked up in the e2m1 table.
float mxfp4RowDot(const QuantizedLayout& layout, const std::uint8_t* row, const float* x, const float* permuted,
                  const float* scales) {
  constexpr int perLane = 8;
  constexpr int chunkElements = 64;
  const std::int64_t chunks = layout.columns / chunkElements;
  const __m256i mask = _mm256_set1_epi32(7);
  const __m256i signBit = _mm256_set1_epi32(8);
  const __m256 lut = _mm256_setr_ps(0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 3.0f, 4.0f, 6.0f);
  __m256 total = _mm256_setzero_ps();
  for (std::int64_t c = 0; c < chunks; ++c) {
    __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + c * 32));
    const float* xs = permuted + c * chunkElements;
    __m256 dot0 = _mm256_setzero_ps();
    __m256 dot1 = _mm256_setzero_ps();
    for (int k = 0; k < perLane; k += 2) {
      const __m256 m0 = _mm256_permutevar8x32_ps(lut, _mm256_and_si256(words, mask));
      const __m256 v0 = _mm256_xor_ps(m0, _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_and_si256(words, signBit), 28)));
      words = _mm256_srli_epi32(words, 4);
      const __m256 m1 = _mm256_permutevar8x32_ps(lut, _mm256_and_si256(words, mask));
      const __m256 v1 = _mm256_xor_ps(m1, _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_and_si256(words, signBit), 28)));
      words = _mm256_srli_epi32(words, 4);
      dot0 = _mm256_fmadd_ps(v0, _mm256_loadu_ps(xs + k * 8), dot0);
      dot1 = _mm256_fmadd_ps(v1, _mm256_loadu_ps(xs + k * 8 + 8), dot1);
    }
    total = _mm256_fmadd_ps(_mm256_add_ps(dot0, dot1), laneScales(scales, c * chunkElements, perLane, layout.groupSize),
                            total);
  }
  float sum = horizontalSum(total);
  for (std::int64_t column = chunks * chunkElements; column < layout.columns; ++column) {
    sum += scales[column / layout.groupSize] * kE2M1Values[extractCode(row, column, 4)] * x[column];
  }
  return sum;
}

// Rows of at most this many bytes go two at a time: two such rows are one short stretch of the
// matrix, and the second row's chain of chunk sums runs beside the first's instead of after it.
constexpr std::int64_t kPairedRowBytes = 1024;

// Rows [begin, end), each with its scales decoded into `scratch`: with `PairShortRows` short rows
// two at a time, dot.template operator()<2>(rows, scales, y + r), the others one at a time (<1>).
// A long row read alone is a single stream; two long rows sharing the input's loads, two streams a
// row apart, measured slower, and so did pairs of short rows against the int8 input.
template <bool PairShortRows, typename Dot>
void forEachRow(const QuantizedLayout& layout, float* scratch, std::int64_t begin, std::int64_t end, float* y,
                const Dot& dot) {
  std::int64_t r = begin;
  if (PairShortRows && layout.rowBytes <= kPairedRowBytes) {
    for (; r + 2 <= end; r += 2) {
      const auto* first = reinterpret_cast<const std::uint8_t*>(layout.packed + r * layout.rowBytes);
      const std::uint8_t* rows[2] = {first, first + layout.rowBytes};
      float* scales[2] = {scratch, scratch + layout.groupsPerRow};
      decodeScales(layout.scaleType, layout.scales, r * layout.groupsPerRow, 2 * layout.groupsPerRow, scratch);
      dot.template operator()<2>(rows, scales, y + r);
    }
  }
  for (; r < end; ++r) {
    const std::uint8_t* rows[1] = {reinterpret_cast<const std::uint8_t*>(layout.packed + r * layout.rowBytes)};
    float* scales[1] = {scratch};
    decodeScales(layout.scaleType, layout.scales, r * layout.groupsPerRow, layout.groupsPerRow, scratch);
    dot.template operator()<1>(rows, scales, y + r);
  }
}

// out[i] += the biases' part of row `first + i` for i < Rows, each summed as addBiasTerms sums it.
// The biases are converted as they are read: decoded into a buffer first, the loads of a row's
// eight that straddle two of the decoder's stores waited for both to be written.
template <int Rows, FloatEncoding Type>
void addRowsBiasTerms(const QuantizedLayout& layout, const float* groupSums, std::int64_t first, float* out) {
  const std::int64_t groups = layout.groupsPerRow;
  const std::int64_t start = first * groups;
  __m256 acc[Rows];
  for (int i = 0; i < Rows; ++i) acc[i] = _mm256_setzero_ps();
  std::int64_t g = 0;
  for (; g + 8 <= groups; g += 8) {
    const __m256 sums = _mm256_loadu_ps(groupSums + g);
    for (int i = 0; i < Rows; ++i) {
      acc[i] = _mm256_fmadd_ps(encodedVector<Type>(layout.biases, start + i * groups + g), sums, acc[i]);
    }
  }
  for (int i = 0; i < Rows; ++i) {
    float result = horizontalSum(acc[i]);
    for (std::int64_t h = g; h < groups; ++h) {
      const float bias = encodedValue<Type>(layout.biases, start + i * groups + h);
      result += bias * groupSums[h];
    }
    out[i] += result;
  }
}

// The biases' part of rows [begin, end), four rows at a time (four sums in flight).
template <FloatEncoding Type>
void addRangeBiasTerms(const QuantizedLayout& layout, const float* groupSums, std::int64_t begin, std::int64_t end,
                       float* y) {
  std::int64_t r = begin;
  for (; r + 4 <= end; r += 4) addRowsBiasTerms<4, Type>(layout, groupSums, r, y + r);
  for (; r < end; ++r) addRowsBiasTerms<1, Type>(layout, groupSums, r, y + r);
}

// While it lives, subnormal inputs are not read as zero (they are the codes' values above).
class SubnormalInputs {
 public:
  SubnormalInputs() : saved_(_mm_getcsr()) {
    if (saved_ & kDenormalsAreZero) _mm_setcsr(saved_ & ~kDenormalsAreZero);
  }
  ~SubnormalInputs() {
    if (saved_ & kDenormalsAreZero) _mm_setcsr(saved_);
  }
  SubnormalInputs(const SubnormalInputs&) = delete;
  SubnormalInputs& operator=(const SubnormalInputs&) = delete;

 private:
  static constexpr unsigned kDenormalsAreZero = 0x40;
  unsigned saved_;
};

// The rows' products, then their biases' parts four rows at a time (four sums in flight); `scratch`
// needs room for 4 * groupsPerRow floats.
template <int Bits>
void affineRows(const QuantizedLayout& layout, const float* x, const float* permuted, float unscale,
                const float* groupSums, float* scratch, std::int64_t begin, std::int64_t end, float* y) {
  if (unscale != 1.0f) {
    const SubnormalInputs subnormals;
    forEachRow<true>(layout, scratch, begin, end, y,
                     [&]<int Rows>(const std::uint8_t* const* rows, float* const* scales, float* out) {
                       affineRowsDot<Bits, Rows, true>(layout, rows, x, permuted, unscale, scales, out);
                     });
  } else {
    forEachRow<true>(layout, scratch, begin, end, y,
                     [&]<int Rows>(const std::uint8_t* const* rows, float* const* scales, float* out) {
                       affineRowsDot<Bits, Rows, false>(layout, rows, x, permuted, 1.0f, scales, out);
                     });
  }
  switch (layout.scaleType) {
    case FloatEncoding::F32:
      addRangeBiasTerms<FloatEncoding::F32>(layout, groupSums, begin, end, y);
      return;
    case FloatEncoding::F16:
      addRangeBiasTerms<FloatEncoding::F16>(layout, groupSums, begin, end, y);
      return;
    case FloatEncoding::BF16:
      addRangeBiasTerms<FloatEncoding::BF16>(layout, groupSums, begin, end, y);
      return;
    case FloatEncoding::E8M0:
      addBiasTerms(layout, groupSums, scratch, begin, end, y);
      return;
  }
}

// Bits 3, 5 or 6: 32 values (a whole number of words) decoded at a time.
float rowDotGeneric(const QuantizedLayout& layout, const std::uint8_t* row, const float* x, const float* scales) {
  __m256 total = _mm256_setzero_ps();
  alignas(32) std::int32_t codes[32];
  for (std::int64_t block = 0; block < layout.columns; block += 32) {
    for (int j = 0; j < 32; ++j) codes[j] = static_cast<std::int32_t>(extractCode(row, block + j, layout.bits));
    __m256 dot = _mm256_setzero_ps();
    for (int j = 0; j < 32; j += 8) {
      const __m256 values = _mm256_cvtepi32_ps(_mm256_load_si256(reinterpret_cast<const __m256i*>(codes + j)));
      dot = _mm256_fmadd_ps(values, _mm256_loadu_ps(x + block + j), dot);
    }
    total = _mm256_fmadd_ps(dot, _mm256_set1_ps(scales[block / layout.groupSize]), total);
  }
  return horizontalSum(total);
}

// 4-bit codes against the int8 input, `Rows` rows at once: per 64 codes (32 bytes) the low
// nibbles (even elements) and high nibbles (odd ones) each meet their input bytes in one
// unsigned-by-signed multiply-add; bytes 0-15 hold the first block of 32, bytes 16-31 the second,
// so lanes 0-3 of the sum take the first block's step and lanes 4-7 the second's.
template <int Rows>
void int8RowsDot(const QuantizedLayout& layout, const std::uint8_t* const* rows, const float* x,
                 const std::int8_t* codes, const float* steps, float* const* scales, float* out) {
  const std::int64_t chunks = layout.columns / 64;
  const __m256i low = _mm256_set1_epi8(0x0f);
  const __m256i ones = _mm256_set1_epi16(1);
  __m256 total[Rows];
  for (int i = 0; i < Rows; ++i) total[i] = _mm256_setzero_ps();
  for (std::int64_t c = 0; c < chunks; ++c) {
    const __m256i even = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(codes + c * 64));
    const __m256i odd = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(codes + c * 64 + 32));
    const __m256 step = _mm256_loadu_ps(steps + c * 8);
    for (int i = 0; i < Rows; ++i) {
      prefetchAhead(rows[i] + c * 32);
      const __m256i packed = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[i] + c * 32));
      const __m256i lo = _mm256_and_si256(packed, low);
      const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(packed, 4), low);
      const __m256i pairs = _mm256_add_epi16(_mm256_maddubs_epi16(lo, even), _mm256_maddubs_epi16(hi, odd));
      const __m256 sums = _mm256_cvtepi32_ps(_mm256_madd_epi16(pairs, ones));
      const __m256 weight = _mm256_mul_ps(laneScales(scales[i], c * 64, 8, layout.groupSize), step);
      total[i] = _mm256_fmadd_ps(sums, weight, total[i]);
    }
  }
  for (int i = 0; i < Rows; ++i) {
    float sum = horizontalSum(total[i]);
    for (std::int64_t column = chunks * 64; column < layout.columns; ++column) {
      sum += scales[i][column / layout.groupSize] * static_cast<float>(extractCode(rows[i], column, 4)) * x[column];
    }
    out[i] = sum;
  }
}

}  // namespace

void addBiasTerms(const QuantizedLayout& layout, const float* groupSums, float* scratch, std::int64_t begin,
                  std::int64_t end, float* y) {
  float* biases = scratch;
  for (std::int64_t r = begin; r < end; ++r) {
    decodeScales(layout.scaleType, layout.biases, r * layout.groupsPerRow, layout.groupsPerRow, biases);
    __m256 acc = _mm256_setzero_ps();
    std::int64_t g = 0;
    for (; g + 8 <= layout.groupsPerRow; g += 8) {
      acc = _mm256_fmadd_ps(_mm256_loadu_ps(biases + g), _mm256_loadu_ps(groupSums + g), acc);
    }
    float result = horizontalSum(acc);
    for (; g < layout.groupsPerRow; ++g) result += biases[g] * groupSums[g];
    y[r] += result;
  }
}

bool usesPermutedInput(const QuantizedLayout& layout) {
  return layout.mxfp4 || layout.bits == 2 || layout.bits == 4 || layout.bits == 8;
}

float permuteInput(const QuantizedLayout& layout, const float* x, float* permuted, bool subnormalCodes) {
  const int perLane = 32 / layout.bits;
  const int chunkElements = 8 * perLane;
  const std::int64_t chunks = layout.columns / chunkElements;
  // Affine codes are read as subnormal floats (affineChunk) when every input times 2^(149 - shift)
  // stays below 2^126, for the smallest shift of at least 22 that allows it: the products and sums
  // are then those of the conversion, times 2^-shift, bit for bit wherever they stay normal (the
  // products do for every input of at least 2^-102 times the largest and 2^-104), and the dots are
  // multiplied back by 2^shift.
  // Inputs of 2^104 or more, infinite or not a number keep the conversion, and so does mxfp4.
  int shift = 0;
  if (subnormalCodes && !layout.mxfp4) {
    std::uint32_t largest = 0;
    for (std::int64_t i = 0; i < chunks * chunkElements; ++i) {
      std::uint32_t bits;
      std::memcpy(&bits, x + i, 4);
      largest = std::max(largest, bits & 0x7fffffffu);
    }
    const int exponent = static_cast<int>(largest >> 23) - 127;  // |x| < 2^(exponent + 1)
    if (exponent <= 103) shift = std::max(22, exponent + 24);
  }
  for (std::int64_t c = 0; c < chunks; ++c) {
    const float* source = x + c * chunkElements;
    float* target = permuted + c * chunkElements;
    for (int k = 0; k < perLane; ++k) {
      // Converted, affine codes are read in place (code k of a word is worth 2^(k * bits) times its
      // value), but the top one, which is shifted down; mxfp4 codes are all shifted down. As
      // subnormals, the codes in the low 24 bits are read in place and worth 2^(k * bits - 149).
      const bool inPlace = !layout.mxfp4 && k < (shift ? 24 / layout.bits : perLane - 1);
      const int power = (inPlace ? layout.bits * k : 0) - (shift ? 149 - shift : 0);
      const auto weightBits = static_cast<std::uint32_t>(127 - power) << 23;  // 2^-power
      float weight;
      std::memcpy(&weight, &weightBits, 4);
      for (int w = 0; w < 8; ++w) target[k * 8 + w] = source[w * perLane + k] * weight;
    }
  }
  const auto unscaleBits = static_cast<std::uint32_t>(127 + shift) << 23;
  float unscale;
  std::memcpy(&unscale, &unscaleBits, 4);
  return unscale;
}

void matVecRows(const QuantizedLayout& layout, const float* x, const float* permuted, float unscale,
                const float* groupSums, float* scratch, std::int64_t begin, std::int64_t end, float* y) {
  if (layout.mxfp4) {
    for (std::int64_t r = begin; r < end; ++r) {
      const auto* row = reinterpret_cast<const std::uint8_t*>(layout.packed + r * layout.rowBytes);
      decodeScales(layout.scaleType, layout.scales, r * layout.groupsPerRow, layout.groupsPerRow, scratch);
      y[r] = mxfp4RowDot(layout, row, x, permuted, scratch);
    }
    return;
  }
  switch (layout.bits) {
    case 2:
      affineRows<2>(layout, x, permuted, unscale, groupSums, scratch, begin, end, y);
      return;
    case 4:
      affineRows<4>(layout, x, permuted, unscale, groupSums, scratch, begin, end, y);
      return;
    case 8:
      affineRows<8>(layout, x, permuted, unscale, groupSums, scratch, begin, end, y);
      return;
    default:
      for (std::int64_t r = begin; r < end; ++r) {
        const auto* row = reinterpret_cast<const std::uint8_t*>(layout.packed + r * layout.rowBytes);
        decodeScales(layout.scaleType, layout.scales, r * layout.groupsPerRow, layout.groupsPerRow, scratch);
        y[r] = rowDotGeneric(layout, row, x, scratch);
      }
      break;
  }
  addBiasTerms(layout, groupSums, scratch, begin, end, y);
}

void panelProduct(const float* x, std::int64_t xStride, std::int64_t tokens, const float* panel, std::int64_t depth,
                  float* y, std::int64_t yStride, std::int64_t rows) {
  __m256 acc[4][2];
  for (auto& token : acc) token[0] = token[1] = _mm256_setzero_ps();
  const float* x0 = x;
  const float* x1 = tokens > 1 ? x + xStride : x;
  const float* x2 = tokens > 2 ? x + 2 * xStride : x;
  const float* x3 = tokens > 3 ? x + 3 * xStride : x;
  for (std::int64_t k = 0; k < depth; ++k) {
    const __m256 p0 = _mm256_loadu_ps(panel + k * 16);
    const __m256 p1 = _mm256_loadu_ps(panel + k * 16 + 8);
    __m256 b = _mm256_broadcast_ss(x0 + k);
    acc[0][0] = _mm256_fmadd_ps(b, p0, acc[0][0]);
    acc[0][1] = _mm256_fmadd_ps(b, p1, acc[0][1]);
    b = _mm256_broadcast_ss(x1 + k);
    acc[1][0] = _mm256_fmadd_ps(b, p0, acc[1][0]);
    acc[1][1] = _mm256_fmadd_ps(b, p1, acc[1][1]);
    b = _mm256_broadcast_ss(x2 + k);
    acc[2][0] = _mm256_fmadd_ps(b, p0, acc[2][0]);
    acc[2][1] = _mm256_fmadd_ps(b, p1, acc[2][1]);
    b = _mm256_broadcast_ss(x3 + k);
    acc[3][0] = _mm256_fmadd_ps(b, p0, acc[3][0]);
    acc[3][1] = _mm256_fmadd_ps(b, p1, acc[3][1]);
  }
  for (std::int64_t t = 0; t < tokens; ++t) {
    alignas(32) float sums[16];
    _mm256_store_ps(sums, acc[t][0]);
    _mm256_store_ps(sums + 8, acc[t][1]);
    float* target = y + t * yStride;
    for (std::int64_t i = 0; i < rows; ++i) target[i] += sums[i];
  }
}

void quantizeInput(const QuantizedLayout& layout, const float* x, std::int8_t* codes, float* steps) {
  const std::int64_t chunks = layout.columns / 64;
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  alignas(32) std::int32_t rounded[64];
  for (std::int64_t c = 0; c < chunks; ++c) {
    for (int half = 0; half < 2; ++half) {
      const float* block = x + c * 64 + half * 32;
      __m256 values[4];
      __m256 maximum = _mm256_setzero_ps();
      for (int v = 0; v < 4; ++v) {
        values[v] = _mm256_loadu_ps(block + v * 8);
        maximum = _mm256_max_ps(maximum, _mm256_and_ps(values[v], magnitude));
      }
      __m128 wide = _mm_max_ps(_mm256_castps256_ps128(maximum), _mm256_extractf128_ps(maximum, 1));
      wide = _mm_max_ps(wide, _mm_movehl_ps(wide, wide));
      const float largest = _mm_cvtss_f32(_mm_max_ss(wide, _mm_movehdup_ps(wide)));
      const __m256 inverse = _mm256_set1_ps(largest > 0.0f ? 127.0f / largest : 0.0f);
      // Nearest integer; |value| <= 127 by construction.
      for (int v = 0; v < 4; ++v) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(rounded + half * 32 + v * 8),
                           _mm256_cvtps_epi32(_mm256_mul_ps(values[v], inverse)));
      }
      const float step = largest / 127.0f;
      for (int lane = 0; lane < 4; ++lane) steps[c * 8 + half * 4 + lane] = step;
    }
    // Even elements first, then odd ones, as the packed nibbles hold them.
    std::int8_t* target = codes + c * 64;
    for (int element = 0; element < 64; ++element) {
      target[(element & 1) * 32 + element / 2] = static_cast<std::int8_t>(rounded[element]);
    }
  }
}

void int8MatVecRows(const QuantizedLayout& layout, const float* x, const std::int8_t* codes, const float* steps,
                    const float* groupSums, float* scratch, std::int64_t begin, std::int64_t end, float* y) {
  forEachRow<false>(layout, scratch, begin, end, y,
                    [&]<int Rows>(const std::uint8_t* const* rows, float* const* scales, float* out) {
                      int8RowsDot<Rows>(layout, rows, x, codes, steps, scales, out);
                    });
  addBiasTerms(layout, groupSums, scratch, begin, end, y);
}

void denseRows(FloatEncoding encoding, const std::byte* data, std::int64_t columns, const float* x, std::int64_t begin,
               std::int64_t end, float* y) {
  const std::int64_t bytes = encoding == FloatEncoding::F32 ? 4 : 2;
  for (std::int64_t r = begin; r < end; ++r) {
    const std::byte* row = data + r * columns * bytes;
    __m256 acc0 = _mm256_setzero_ps();
    __m256 acc1 = _mm256_setzero_ps();
    std::int64_t c = 0;
    for (; c + 16 <= columns; c += 16) {
      __m256 w0;
      __m256 w1;
      if (encoding == FloatEncoding::F32) {
        w0 = _mm256_loadu_ps(reinterpret_cast<const float*>(row + c * 4));
        w1 = _mm256_loadu_ps(reinterpret_cast<const float*>(row + c * 4 + 32));
      } else {
        const __m128i h0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + c * 2));
        const __m128i h1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + c * 2 + 16));
        if (encoding == FloatEncoding::F16) {
          w0 = _mm256_cvtph_ps(h0);
          w1 = _mm256_cvtph_ps(h1);
        } else {
          w0 = _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_cvtepu16_epi32(h0), 16));
          w1 = _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_cvtepu16_epi32(h1), 16));
        }
      }
      acc0 = _mm256_fmadd_ps(w0, _mm256_loadu_ps(x + c), acc0);
      acc1 = _mm256_fmadd_ps(w1, _mm256_loadu_ps(x + c + 8), acc1);
    }
    float sum = horizontalSum(_mm256_add_ps(acc0, acc1));
    for (; c < columns; ++c) {
      float value;
      decodeScales(encoding, row, c, 1, &value);
      sum += value * x[c];
    }
    y[r] = sum;
  }
}

}  // namespace kivo::kit_local_lm_tensors::avx2
