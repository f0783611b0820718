#pragma once

// Byte searches of the stream path, sixteen bytes at a time (SSE2, which every x86-64 processor
// has; other processors take the byte loop). For the wire sources only. Loads never pass the end of
// the text.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kivo::kit_llm::wire::scan {

// Where the first CR or LF of `text` stands (text.size() when it has none), and whether every byte
// before it is ASCII.
struct LineEnd {
  std::size_t at;
  bool ascii;
};

inline LineEnd findLineEnd(std::string_view text) {
  const char* data = text.data();
  const std::size_t size = text.size();
  std::size_t i = 0;
  bool ascii = true;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  for (; i + 16 <= size; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const auto ends = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, lf), _mm_cmpeq_epi8(bytes, cr))));
    const auto high = static_cast<unsigned>(_mm_movemask_epi8(bytes));
    if (ends != 0) {
      const auto at = static_cast<unsigned>(std::countr_zero(ends));
      // The high bits of the bytes before the line end.
      return {i + at, ascii && (high & ((1u << at) - 1)) == 0};
    }
    ascii = ascii && high == 0;
  }
#endif
  for (; i < size; ++i) {
    const char c = data[i];
    if (c == '\n' || c == '\r') return {i, ascii};
    ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  }
  return {size, ascii};
}

// The length of the run of ASCII bytes that `text` starts with.
inline std::size_t asciiPrefix(std::string_view text) {
  const char* data = text.data();
  const std::size_t size = text.size();
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= size; i += 16) {
    const auto high =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i))));
    if (high != 0) return i + static_cast<unsigned>(std::countr_zero(high));
  }
#endif
  while (i < size && static_cast<unsigned char>(data[i]) < 0x80) ++i;
  return i;
}

// Of sixteen bytes at `bytes`: one bit a byte (the lowest for the first) for the quotes and
// backslashes, and one for the control characters (below 0x20), the bytes a JSON string escapes;
// and one for the bytes that are not ASCII.
struct EscapeMasks {
  std::uint32_t quotes;
  std::uint32_t controls;
  std::uint32_t high;
};

#if defined(__SSE2__)
inline EscapeMasks escapeMasks16(const char* bytes) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  const __m128i quotes = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
  // A byte at most 0x1F is its own minimum with 0x1F.
  const __m128i controls = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
  return {static_cast<std::uint32_t>(_mm_movemask_epi8(quotes)),
          static_cast<std::uint32_t>(_mm_movemask_epi8(controls)), static_cast<std::uint32_t>(_mm_movemask_epi8(v))};
}
#else
inline EscapeMasks escapeMasks16(const char* bytes) {
  EscapeMasks masks{0, 0, 0};
  for (unsigned j = 0; j < 16; ++j) {
    const auto c = static_cast<unsigned char>(bytes[j]);
    if (c == '"' || c == '\\') masks.quotes |= 1u << j;
    if (c < 0x20) masks.controls |= 1u << j;
    if (c >= 0x80) masks.high |= 1u << j;
  }
  return masks;
}
#endif

}  // namespace kivo::kit_llm::wire::scan
