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

#if defined(__SSE2__)
namespace detail {

inline __m128i load16(const char* bytes) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)); }

// One bit a byte for the CRs and LFs of sixteen bytes.
inline unsigned lineEnds16(__m128i bytes) {
  return static_cast<unsigned>(_mm_movemask_epi8(
      _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')))));
}

}  // namespace detail
#endif

[[gnu::always_inline]] inline LineEnd findLineEnd(std::string_view text) {
  const char* data = text.data();
  const std::size_t size = text.size();
  std::size_t i = 0;
#if defined(__SSE2__)
  // The high bits of the bytes passed over gather in `high`, looked at once at the end; thirty-two
  // bytes at a time, then sixteen, then the last sixteen of the text (some of them looked at
  // already) where it has that many.
  __m128i high = _mm_setzero_si128();
  // The line end of the first bit of `ends`, the bytes from `at` on; `highBits` of the same bytes.
  const auto found = [&](std::size_t at, unsigned ends, unsigned highBits) -> LineEnd {
    const auto end = static_cast<unsigned>(std::countr_zero(ends));
    return {at + end, (highBits & ((1u << end) - 1)) == 0 && _mm_movemask_epi8(high) == 0};
  };
  const auto highBits = [](__m128i bytes) { return static_cast<unsigned>(_mm_movemask_epi8(bytes)); };
  for (; i + 32 <= size; i += 32) {
    const __m128i first = detail::load16(data + i);
    const __m128i second = detail::load16(data + i + 16);
    const unsigned firstEnds = detail::lineEnds16(first);
    const unsigned secondEnds = detail::lineEnds16(second);
    if ((firstEnds | secondEnds) != 0) {
      if (firstEnds != 0) return found(i, firstEnds, highBits(first));
      high = _mm_or_si128(high, first);
      return found(i + 16, secondEnds, highBits(second));
    }
    high = _mm_or_si128(high, _mm_or_si128(first, second));
  }
  if (i + 16 <= size) {
    const __m128i bytes = detail::load16(data + i);
    if (const unsigned ends = detail::lineEnds16(bytes); ends != 0) return found(i, ends, highBits(bytes));
    high = _mm_or_si128(high, bytes);
    i += 16;
  }
  if (i < size && size >= 16) {
    // The bytes before i hold no line end and their high bits are in `high` already.
    const std::size_t from = size - 16;
    const __m128i bytes = detail::load16(data + from);
    const auto skipped = static_cast<unsigned>(i - from);
    if (const unsigned ends = detail::lineEnds16(bytes) >> skipped; ends != 0) {
      return found(i, ends, highBits(bytes) >> skipped);
    }
    return {size, (highBits(bytes) >> skipped) == 0 && _mm_movemask_epi8(high) == 0};
  }
  bool ascii = _mm_movemask_epi8(high) == 0;
#else
  bool ascii = true;
#endif
  for (; i < size; ++i) {
    const char c = data[i];
    if (c == '\n' || c == '\r') return {i, ascii};
    ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  }
  return {size, ascii};
}

// Where the first LF of `text` stands, from `from` on; text.size() when it has none.
[[gnu::always_inline]] inline std::size_t findLineFeed(std::string_view text, std::size_t from) {
  const char* data = text.data();
  const std::size_t size = text.size();
  std::size_t i = from;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  for (; i + 32 <= size; i += 32) {
    const __m128i first = _mm_cmpeq_epi8(detail::load16(data + i), lf);
    const __m128i second = _mm_cmpeq_epi8(detail::load16(data + i + 16), lf);
    if (_mm_movemask_epi8(_mm_or_si128(first, second)) != 0) {
      const auto lfs =
          static_cast<unsigned>(_mm_movemask_epi8(first)) | (static_cast<unsigned>(_mm_movemask_epi8(second)) << 16);
      return i + static_cast<unsigned>(std::countr_zero(lfs));
    }
  }
  if (i + 16 <= size) {
    const auto lfs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(detail::load16(data + i), lf)));
    if (lfs != 0) return i + static_cast<unsigned>(std::countr_zero(lfs));
    i += 16;
  }
  if (i < size && size - from >= 16) {
    // The bytes before i hold no LF.
    const std::size_t last = size - 16;
    const auto lfs =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(detail::load16(data + last), lf))) >> (i - last);
    return lfs != 0 ? i + static_cast<unsigned>(std::countr_zero(lfs)) : size;
  }
#endif
  while (i < size && data[i] != '\n') ++i;
  return i;
}

// Where the first event block of `text` ends when its lines end at single LFs: the first LF of the
// first two LFs in a row (text.size() when there are none, or when a CR comes first), and whether
// every byte before it is ASCII.
[[gnu::always_inline]] inline LineEnd findBlockEnd(std::string_view text) {
  const char* data = text.data();
  const std::size_t size = text.size();
  std::size_t i = 0;
  bool previousLF = false;  // the byte before i is an LF
  unsigned highSeen = 0;
#if defined(__SSE2__)
  // Thirty-two bytes at a time: a byte that is an LF after an LF, or a CR, stops the search.
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  const auto mask32 = [](__m128i first, __m128i second) {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(first)) |
           (static_cast<std::uint32_t>(_mm_movemask_epi8(second)) << 16);
  };
  for (; i + 32 <= size; i += 32) {
    const __m128i first = detail::load16(data + i);
    const __m128i second = detail::load16(data + i + 16);
    const std::uint32_t lfs = mask32(_mm_cmpeq_epi8(first, lf), _mm_cmpeq_epi8(second, lf));
    const std::uint32_t crs = mask32(_mm_cmpeq_epi8(first, cr), _mm_cmpeq_epi8(second, cr));
    const std::uint32_t seconds = lfs & ((lfs << 1) | (previousLF ? 1u : 0u));
    const std::uint32_t high = mask32(first, second);
    if (const std::uint32_t stops = seconds | crs; stops != 0) {
      const auto stop = static_cast<unsigned>(std::countr_zero(stops));
      if ((crs >> stop) & 1u) return {size, false};
      return {i + stop - 1, (highSeen | (high & ((std::uint32_t{1} << stop) - 1))) == 0};
    }
    highSeen |= high;
    previousLF = (lfs >> 31) != 0;
  }
#endif
  for (; i < size; ++i) {
    const char c = data[i];
    if (c == '\r') return {size, false};
    if (c == '\n') {
      if (previousLF) return {i - 1, highSeen == 0};
      previousLF = true;
    } else {
      previousLF = false;
      if (static_cast<unsigned char>(c) >= 0x80) highSeen = 1;
    }
  }
  return {size, false};
}

// The length of the run of ASCII bytes that `text` starts with.
inline std::size_t asciiPrefix(std::string_view text) {
  const char* data = text.data();
  const std::size_t size = text.size();
  std::size_t i = 0;
#if defined(__SSE2__)
  // Sixty-four bytes at a time while all are ASCII, then sixteen, then the last sixteen of the text
  // (some of them looked at already) where it has that many.
  for (; i + 64 <= size; i += 64) {
    const __m128i any = _mm_or_si128(_mm_or_si128(detail::load16(data + i), detail::load16(data + i + 16)),
                                     _mm_or_si128(detail::load16(data + i + 32), detail::load16(data + i + 48)));
    if (_mm_movemask_epi8(any) != 0) break;
  }
  for (; i + 16 <= size; i += 16) {
    const auto high = static_cast<unsigned>(_mm_movemask_epi8(detail::load16(data + i)));
    if (high != 0) return i + static_cast<unsigned>(std::countr_zero(high));
  }
  if (i < size && size >= 16) {
    const std::size_t from = size - 16;
    const auto high = static_cast<unsigned>(_mm_movemask_epi8(detail::load16(data + from))) >> (i - from);
    return high == 0 ? size : i + static_cast<unsigned>(std::countr_zero(high));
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
