#include "KitLLM/Wire/StreamingAccumulator.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "KitLLM/Service/VendorAPIError.hpp"
#include "KitLLM/Wire/ByteScan.hpp"
#include "KitLLM/Wire/StreamEventReader.hpp"
#include "KitLLM/Wire/ToolCallArgumentsBound.hpp"
#include "Platform/Json/Json.hpp"

namespace kivo::kit_llm {

namespace {

using platform::async::Task;

bool nonEmpty(const std::optional<std::string>& text) { return text && !text->empty(); }

bool isWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Only a text that starts with "{" and ends with "}" (white space aside) can be a JSON object; the
// check spares a full parse of every unfinished arguments text while its fragments stream in.
bool mayBeJSONObject(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\n\r");
  if (first == std::string_view::npos || text[first] != '{') return false;
  std::size_t last = text.size();
  while (last > first && isWhitespace(text[last - 1])) --last;
  return text[last - 1] == '}';
}

// The index after `index`; the largest index stays where it is rather than overflowing.
std::int64_t nextIndex(std::int64_t index) {
  return index == std::numeric_limits<std::int64_t>::max() ? index : index + 1;
}

std::uint64_t wordAt(const char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// Writes the escape of one byte that a JSON string escapes (a quote, a backslash or a control
// character).
char* writeEscape(char* out, char byte) {
  static constexpr char hex[] = "0123456789abcdef";
  const auto c = static_cast<unsigned char>(byte);
  *out++ = '\\';
  if (c >= 0x20) {  // a quote or a backslash, most of what a JSON text escapes
    *out++ = byte;
    return out;
  }
  switch (c) {
    case '\b':
      *out++ = 'b';
      break;
    case '\t':
      *out++ = 't';
      break;
    case '\n':
      *out++ = 'n';
      break;
    case '\f':
      *out++ = 'f';
      break;
    case '\r':
      *out++ = 'r';
      break;
    default:
      *out++ = 'u';
      *out++ = '0';
      *out++ = '0';
      *out++ = hex[c >> 4];
      *out++ = hex[c & 0xF];
  }
  return out;
}

// Writes the first `count` of the eight bytes of `word` (the lowest first), each byte whose bit is
// set in `escapes` escaped: whole words are stored (a store may run past what it keeps; the next
// store or the end overwrites).
char* writeEscapedWord(char* out, std::uint64_t word, std::uint32_t escapes, unsigned count = 8) {
  static_assert(std::endian::native == std::endian::little, "bytes are taken from the low end of words");
  unsigned from = 0;  // the first byte of the word not written yet
  while (escapes != 0) {
    const auto at = static_cast<unsigned>(std::countr_zero(escapes));
    const std::uint64_t rest = word >> (8 * from);
    std::memcpy(out, &rest, sizeof rest);
    out = writeEscape(out + (at - from), static_cast<char>(word >> (8 * at)));
    from = at + 1;
    escapes &= escapes - 1;
  }
  if (from < count) {
    const std::uint64_t rest = word >> (8 * from);
    std::memcpy(out, &rest, sizeof rest);
    out += count - from;
  }
  return out;
}

char* writeEscapedWord(char* out, const char* bytes, std::uint32_t escapes, unsigned count = 8) {
  return writeEscapedWord(out, wordAt(bytes), escapes, count);
}

// The last bytes of a text, fewer than sixteen, in sixteen bytes: the rest are spaces, which no
// JSON string escapes.
struct Tail {
  std::array<char, 16> bytes;
  unsigned count;
  std::uint32_t escapes;
  std::uint32_t high;

  explicit Tail(std::string_view text) : count(static_cast<unsigned>(text.size())) {
    bytes.fill(' ');
    std::memcpy(bytes.data(), text.data(), text.size());
    const wire::scan::EscapeMasks masks = wire::scan::escapeMasks16(bytes.data());
    escapes = masks.quotes | masks.controls;
    high = masks.high;
  }
};

// Writes `text` at `out` as the body of a JSON string the way the JSON library writes it: UTF-8 as
// it stands, the short escapes for quote, backslash, backspace, tab, line feed, form feed and
// carriage return, "\u00xx" for the other control characters. Needs room for the bytes
// `escapedSize` counts and eight more; answers the end of what it wrote, and clears `ascii` when a
// byte is not ASCII. Sixteen bytes at a time: copied whole when none needs an escape, else a word at
// a time.
char* writeEscaped(char* out, std::string_view text, bool& ascii) {
  std::uint32_t high = 0;
  std::size_t i = 0;
  for (; i + 16 <= text.size(); i += 16) {
    const wire::scan::EscapeMasks masks = wire::scan::escapeMasks16(text.data() + i);
    const std::uint32_t escapes = masks.quotes | masks.controls;
    high |= masks.high;
    if (escapes == 0) {
      std::memcpy(out, text.data() + i, 16);
      out += 16;
    } else {
      out = writeEscapedWord(out, text.data() + i, escapes & 0xFF);
      out = writeEscapedWord(out, text.data() + i + 8, escapes >> 8);
    }
  }
  if (i < text.size() && text.size() >= 16) {
    // The last bytes are read where they stand: the sixteen bytes that end the text (the first of
    // them written already), and the eight that end it for a part of a word.
    const auto count = static_cast<unsigned>(text.size() - i);
    const char* end = text.data() + text.size();
    const wire::scan::EscapeMasks masks = wire::scan::escapeMasks16(end - 16);
    const std::uint32_t escapes = (masks.quotes | masks.controls) >> (16 - count);
    high |= masks.high >> (16 - count);
    const auto lastBytes = [end](unsigned k) { return wordAt(end - 8) >> (8 * (8 - k)); };
    if (count >= 8) {
      out = writeEscapedWord(out, text.data() + i, escapes & 0xFF);
      if (count > 8) out = writeEscapedWord(out, lastBytes(count - 8), escapes >> 8, count - 8);
    } else {
      out = writeEscapedWord(out, lastBytes(count), escapes, count);
    }
  } else if (i < text.size()) {
    const Tail tail(text.substr(i));
    high |= tail.high;
    out = writeEscapedWord(out, tail.bytes.data(), tail.escapes & 0xFF, std::min(tail.count, 8u));
    if (tail.count > 8) out = writeEscapedWord(out, tail.bytes.data() + 8, tail.escapes >> 8, tail.count - 8);
  }
  if (high != 0) ascii = false;
  return out;
}

char* writeEscaped(char* out, std::string_view text) {
  bool ascii = true;
  return writeEscaped(out, text, ascii);
}

#if defined(__x86_64__)
// `writeEscaped` for processors with AVX-512 byte expansion (VBMI2) and BMI2, 32 bytes at a time:
// one expansion puts a backslash before every quote, backslash and control character with a short
// escape of them (the control character replaced by its letter first). Parts with another control
// character and the last bytes go to `writeEscaped`. Writes no byte past what it keeps.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi2,bmi2"))) char* writeEscapedExpanding(
    char* out, std::string_view text) {
  constexpr std::uint64_t evenBits = 0x5555555555555555;
  constexpr std::uint64_t oddBits = ~evenBits;
  const __m256i quote = _mm256_set1_epi8('"');
  const __m256i backslash = _mm256_set1_epi8('\\');
  const __m256i lastControl = _mm256_set1_epi8(0x1F);
  const __m512i backslashes = _mm512_set1_epi8('\\');
  static constexpr std::array<std::array<char, 2>, 5> shortEscapes = {
      {{'\n', 'n'}, {'\t', 't'}, {'\r', 'r'}, {'\b', 'b'}, {'\f', 'f'}}};
  std::size_t i = 0;
  for (; i + 32 <= text.size(); i += 32) {
    __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text.data() + i));
    const std::uint32_t controls = _mm256_cmple_epu8_mask(bytes, lastControl);
    std::uint32_t escapes = _mm256_cmpeq_epi8_mask(bytes, quote) | _mm256_cmpeq_epi8_mask(bytes, backslash);
    if (controls != 0) {
      std::uint32_t lettered = 0;
      for (const auto& [control, letter] : shortEscapes) {
        const std::uint32_t found = _mm256_cmpeq_epi8_mask(bytes, _mm256_set1_epi8(control));
        bytes = _mm256_mask_mov_epi8(bytes, found, _mm256_set1_epi8(letter));
        lettered |= found;
      }
      if (lettered != controls) {  // a control character written as \u00xx
        out = writeEscaped(out, text.substr(i, 32));
        continue;
      }
      escapes |= controls;
    }
    // Two bits a byte, the low one for the backslash an escaped byte gets (0) and the high one for
    // the byte (1); a byte without escape keeps only its low bit (1). What is kept, in order, marks
    // where the bytes go among the backslashes.
    const std::uint64_t slots = _pdep_u64(~std::uint64_t{escapes}, evenBits) | oddBits;
    const std::uint64_t kept = evenBits | _pdep_u64(escapes, oddBits);
    const std::uint64_t places = _pext_u64(slots, kept);
    const unsigned length = 32 + static_cast<unsigned>(std::popcount(escapes));
    const __mmask64 written = length == 64 ? ~__mmask64{0} : (__mmask64{1} << length) - 1;
    _mm512_mask_storeu_epi8(out, written, _mm512_mask_expand_epi8(backslashes, places, _mm512_castsi256_si512(bytes)));
    out += length;
  }
  return writeEscaped(out, text.substr(i));
}
#endif

#if defined(__x86_64__)
// For each set of the eight bytes of a word that are escaped (one bit a byte, the lowest for the
// first), the byte shuffle that spreads the word (lanes 0 to 7) over up to sixteen bytes, a
// backslash (lane 8) before each escaped byte.
constexpr auto spreadingShuffles = [] {
  std::array<std::array<std::uint8_t, 16>, 256> shuffles{};
  for (unsigned escapes = 0; escapes < 256; ++escapes) {
    unsigned at = 0;
    for (unsigned byte = 0; byte < 8; ++byte) {
      if ((escapes & (1u << byte)) != 0) shuffles[escapes][at++] = 8;
      shuffles[escapes][at++] = static_cast<std::uint8_t>(byte);
    }
    while (at < 16) shuffles[escapes][at++] = 0x80;  // a zero byte, past what is kept
  }
  return shuffles;
}();

// Sixteen bytes from `shiftingShuffle.data() + n` shuffle sixteen bytes down by n, zero bytes above.
constexpr auto shiftingShuffle = [] {
  std::array<std::uint8_t, 32> shuffle{};
  for (unsigned at = 0; at < 32; ++at) shuffle[at] = at < 16 ? static_cast<std::uint8_t>(at) : 0x80;
  return shuffle;
}();

// Writes the first `count` bytes of the word in the low half of `bytes`, those whose bit is set in
// `escapes` after a backslash: sixteen bytes are stored, of which the kept ones come first.
__attribute__((target("ssse3,popcnt"))) inline char* writeSpreadWord(char* out, __m128i bytes, unsigned escapes,
                                                                     unsigned count = 8) {
  const __m128i word = _mm_unpacklo_epi64(bytes, _mm_set1_epi8('\\'));
  const __m128i shuffle = _mm_loadu_si128(reinterpret_cast<const __m128i*>(spreadingShuffles[escapes].data()));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(word, shuffle));
  return out + count + static_cast<unsigned>(std::popcount(escapes));
}

// Writes the first `count` of the sixteen `bytes` escaped, with byte shuffles (SSSE3): the control
// characters with a short escape are replaced by their letters, then each half of the sixteen is
// spread by a shuffle from the table. Gathers the bytes' high bits in `high`. False, with nothing
// written, when one of the bytes is a control character without a short escape.
__attribute__((target("ssse3,popcnt"))) inline bool writeSpread(char*& out, __m128i bytes, unsigned count,
                                                                __m128i& high) {
  // The letter of each control character below 0x10 with a short escape, by its value.
  const __m128i letters = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 'b', 't', 'n', 0, 'f', 'r', 0, 0);
  const __m128i quotes =
      _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\')));
  const __m128i controls = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1F)), bytes);
  const unsigned kept = count == 16 ? 0xFFFF : (1u << count) - 1;
  const unsigned controlBits = static_cast<unsigned>(_mm_movemask_epi8(controls)) & kept;
  const unsigned escapes = (static_cast<unsigned>(_mm_movemask_epi8(quotes)) & kept) | controlBits;
  if (controlBits != 0) {
    // A byte from 0x10 on finds a letter in the table by its low bits, but has no short escape.
    const __m128i letter = _mm_shuffle_epi8(letters, bytes);
    const __m128i lettered = _mm_andnot_si128(
        _mm_or_si128(_mm_cmpeq_epi8(letter, _mm_setzero_si128()), _mm_cmpgt_epi8(bytes, _mm_set1_epi8(0x0F))),
        controls);
    if ((static_cast<unsigned>(_mm_movemask_epi8(lettered)) & kept) != controlBits) return false;
    bytes = _mm_or_si128(_mm_andnot_si128(lettered, bytes), _mm_and_si128(lettered, letter));
  }
  high = _mm_or_si128(high, bytes);
  if (escapes == 0 && count == 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
    out += 16;
    return true;
  }
  out = writeSpreadWord(out, bytes, escapes & 0xFF, std::min(count, 8u));
  if (count > 8) out = writeSpreadWord(out, _mm_unpackhi_epi64(bytes, bytes), escapes >> 8, count - 8);
  return true;
}

// `writeEscaped` for processors with byte shuffles, sixteen bytes at a time from `from` on (the
// bytes before it written already); sixteen bytes with a control character that has no short escape
// go to `writeEscaped`. Needs room for the bytes `escapedSize` counts and sixteen more.
__attribute__((target("ssse3,popcnt"))) char* writeEscapedShuffling(char* out, std::string_view text, bool& ascii,
                                                                    std::size_t from = 0) {
  __m128i high = _mm_setzero_si128();
  std::size_t i = from;
  for (; i + 16 <= text.size(); i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    if (!writeSpread(out, bytes, 16, high)) out = writeEscaped(out, text.substr(i, 16), ascii);
  }
  if (i < text.size()) {
    const auto count = static_cast<unsigned>(text.size() - i);
    __m128i bytes;
    if (text.size() >= 16) {
      // The sixteen bytes that end the text, moved down to the last ones not written yet (zero
      // bytes above them).
      const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + text.size() - 16));
      bytes = _mm_shuffle_epi8(
          last, _mm_loadu_si128(reinterpret_cast<const __m128i*>(shiftingShuffle.data() + (16 - count))));
    } else {
      // The spaces a short text is filled with are ASCII and not escaped.
      bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Tail(text).bytes.data()));
    }
    if (!writeSpread(out, bytes, count, high)) out = writeEscaped(out, text.substr(i), ascii);
  }
  if (_mm_movemask_epi8(high) != 0) ascii = false;
  return out;
}

// `writeEscapedShuffling` for processors with AVX2, thirty-two bytes at a time: the bytes' escapes
// are found once for the four words, which two shuffles from the table spread (a word in each half
// of each); thirty-two bytes with a control character that has no short escape go sixteen at a time
// to `writeSpread`. The last bytes, fewer than thirty-two, go to `writeEscapedShuffling`.
__attribute__((target("avx2,popcnt"))) char* writeEscapedShufflingWide(char* out, std::string_view text, bool& ascii) {
  const __m256i backslashes = _mm256_set1_epi8('\\');
  // The letter of each control character below 0x10 with a short escape, by its value, in each lane.
  const __m256i letters = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 'b', 't', 'n', 0, 'f', 'r', 0, 0, 0, 0, 0, 0, 0, 0,
                                           0, 0, 'b', 't', 'n', 0, 'f', 'r', 0, 0);
  __m256i high = _mm256_setzero_si256();
  __m128i partsHigh = _mm_setzero_si128();
  const auto shuffleOf = [](unsigned escapes) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(spreadingShuffles[escapes].data()));
  };
  std::size_t i = 0;
  for (; i + 32 <= text.size(); i += 32) {
    __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text.data() + i));
    const __m256i controls = _mm256_cmpeq_epi8(_mm256_min_epu8(bytes, _mm256_set1_epi8(0x1F)), bytes);
    const auto controlBits = static_cast<unsigned>(_mm256_movemask_epi8(controls));
    if (controlBits != 0) {
      // A byte from 0x10 on finds a letter in the table by its low bits, but has no short escape.
      const __m256i letter = _mm256_shuffle_epi8(letters, bytes);
      const __m256i lettered = _mm256_andnot_si256(_mm256_or_si256(_mm256_cmpeq_epi8(letter, _mm256_setzero_si256()),
                                                                   _mm256_cmpgt_epi8(bytes, _mm256_set1_epi8(0x0F))),
                                                   controls);
      if (static_cast<unsigned>(_mm256_movemask_epi8(lettered)) != controlBits) {
        for (std::size_t half = 0; half < 32; half += 16) {
          const __m128i part = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i + half));
          if (!writeSpread(out, part, 16, partsHigh)) out = writeEscaped(out, text.substr(i + half, 16), ascii);
        }
        continue;
      }
      bytes = _mm256_blendv_epi8(bytes, letter, lettered);
    }
    high = _mm256_or_si256(high, bytes);
    const unsigned escapes =
        static_cast<unsigned>(_mm256_movemask_epi8(
            _mm256_or_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('"')), _mm256_cmpeq_epi8(bytes, backslashes)))) |
        controlBits;
    if (escapes == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
      out += 32;
      continue;
    }
    // Words 0 and 2 in the low halves of `even`'s lanes, 1 and 3 in `odd`'s, backslashes above.
    const __m256i even = _mm256_unpacklo_epi64(bytes, backslashes);
    const __m256i odd = _mm256_unpackhi_epi64(bytes, backslashes);
    const unsigned word[4] = {escapes & 0xFF, (escapes >> 8) & 0xFF, (escapes >> 16) & 0xFF, escapes >> 24};
    const __m256i spreadEven = _mm256_shuffle_epi8(
        even, _mm256_inserti128_si256(_mm256_castsi128_si256(shuffleOf(word[0])), shuffleOf(word[2]), 1));
    const __m256i spreadOdd = _mm256_shuffle_epi8(
        odd, _mm256_inserti128_si256(_mm256_castsi128_si256(shuffleOf(word[1])), shuffleOf(word[3]), 1));
    const __m128i spread[4] = {_mm256_castsi256_si128(spreadEven), _mm256_castsi256_si128(spreadOdd),
                               _mm256_extracti128_si256(spreadEven, 1), _mm256_extracti128_si256(spreadOdd, 1)};
    for (unsigned k = 0; k < 4; ++k) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), spread[k]);
      out += 8 + static_cast<unsigned>(std::popcount(word[k]));
    }
  }
  if (_mm256_movemask_epi8(high) != 0 || _mm_movemask_epi8(partsHigh) != 0) ascii = false;
  return i < text.size() ? writeEscapedShuffling(out, text, ascii, i) : out;
}
#endif

// Whether the raw events are escaped by byte expansion: where the event parser's own kernel is the
// AVX-512 one (so forcing the parser's portable kernel, as the tests do, forces this one's too) and
// the processor says it has the instructions. Chosen once.
bool escapesByExpansion() {
#if defined(__x86_64__)
  static const bool expanding = StreamEventReader::kernelName() == "icelake" && __builtin_cpu_supports("avx512f") &&
                                __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
                                __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2");
  return expanding;
#else
  return false;
#endif
}

// Whether they are escaped by byte shuffles: wherever the parser's kernel is not the portable one
// (every other kernel needs more of the processor than SSSE3) and the processor has them.
bool escapesByShuffling() {
#if defined(__x86_64__)
  static const bool shuffling = StreamEventReader::kernelName() != "fallback" && __builtin_cpu_supports("ssse3") &&
                                __builtin_cpu_supports("popcnt");
  return shuffling;
#else
  return false;
#endif
}

// Whether by byte shuffles thirty-two bytes at a time: where the parser's kernel is the AVX2 one and
// the processor has it.
bool escapesByWideShuffling() {
#if defined(__x86_64__)
  static const bool wide =
      StreamEventReader::kernelName() == "haswell" && escapesByShuffling() && __builtin_cpu_supports("avx2");
  return wide;
#else
  return false;
#endif
}

// `writeEscaped` with the best way this processor has, of any text: nothing (and whatever it wrote is
// to be dropped) when `text` is not UTF-8. Without byte expansion the check is left to the texts
// that have a byte that is not ASCII, which the writing itself tells.
char* writeEscapedIfUTF8(char* out, std::string_view text) {
  bool ascii = true;
#if defined(__x86_64__)
  if (escapesByExpansion()) return StreamEventReader::isValidUTF8(text) ? writeEscapedExpanding(out, text) : nullptr;
  out = escapesByWideShuffling() ? writeEscapedShufflingWide(out, text, ascii)
        : escapesByShuffling()   ? writeEscapedShuffling(out, text, ascii)
                                 : writeEscaped(out, text, ascii);
#else
  out = writeEscaped(out, text, ascii);
#endif
  return ascii || StreamEventReader::isValidUTF8(text) ? out : nullptr;
}

// How many bytes `writeEscaped` writes for `text`: one more for each escaped byte, five more for a
// control character without a short escape.
std::size_t escapedSize(std::string_view text) {
  const auto extra = [](const char* bytes, std::uint32_t escapes) {
    auto size = static_cast<std::size_t>(std::popcount(escapes));
    for (; escapes != 0; escapes &= escapes - 1) {
      const auto c = static_cast<unsigned char>(bytes[std::countr_zero(escapes)]);
      if (c < 0x20 && c != '\b' && c != '\t' && c != '\n' && c != '\f' && c != '\r') size += 4;
    }
    return size;
  };
  std::size_t size = text.size();
  std::size_t i = 0;
  for (; i + 16 <= text.size(); i += 16) {
    const wire::scan::EscapeMasks masks = wire::scan::escapeMasks16(text.data() + i);
    size += static_cast<std::size_t>(std::popcount(masks.quotes));
    if (masks.controls != 0) size += extra(text.data() + i, masks.controls);
  }
  if (i < text.size()) {
    const Tail tail(text.substr(i));
    size += extra(tail.bytes.data(), tail.escapes);
  }
  return size;
}

}  // namespace

void StreamingAccumulator::fail(std::exception_ptr error) {
  if (!failure) failure = std::move(error);
}

LLMToolCall& StreamingAccumulator::addToolCall(std::int64_t index, LLMToolCall call) {
  std::string arguments = std::move(call.arguments);
  call.arguments.clear();
  LLMToolCall& added = toolCalls.emplace(index, std::move(call)).first->second;
  toolCallPositions.emplace(index, toolCallOrder.size());
  toolCallOrder.push_back(index);
  appendWithinBound(added, arguments, index);
  return added;
}

void StreamingAccumulator::appendWithinBound(LLMToolCall& call, std::string_view fragment, std::int64_t index) {
  appendToolCallArgumentsWithinBound(call.arguments, fragment, index, omittedArgumentBytes, keptArgumentBytes);
}

void StreamingAccumulator::mergeToolCall(const LLMToolCall& call, std::int64_t index) {
  auto found = toolCalls.find(index);
  if (found == toolCalls.end()) {
    addToolCall(index, call);
    return;
  }
  LLMToolCall& held = found->second;
  if (held.id.empty()) held.id = call.id;
  if (held.name.empty()) held.name = call.name;
  appendWithinBound(held, call.arguments, index);
}

void StreamingAccumulator::appendArguments(std::string_view fragment, std::int64_t index) {
  auto found = toolCalls.find(index);
  if (found == toolCalls.end()) {
    addToolCall(index, LLMToolCall{"", "", std::string(fragment)});
    return;
  }
  std::string& arguments = found->second.arguments;
  if (arguments == "{}") {
    arguments.clear();
    keptArgumentBytes -= 2;
  }
  appendWithinBound(found->second, fragment, index);
}

std::optional<LLMToolCall> StreamingAccumulator::completedToolCall(std::int64_t index, bool requireArgumentFragment) {
  if (completedToolCallIndices.contains(index)) return std::nullopt;
  const auto found = toolCalls.find(index);
  if (found == toolCalls.end()) return std::nullopt;
  const LLMToolCall& call = found->second;
  if (call.id.empty() || call.name.empty() || omittedArgumentBytes.contains(index)) return std::nullopt;
  if (requireArgumentFragment && !argumentFragmentReceived.contains(index)) return std::nullopt;
  if (!mayBeJSONObject(call.arguments)) return std::nullopt;
  // The fast reader tells most complete objects; what it leaves goes to the full parser.
  if (!StreamEventReader::forThisThread().readsAsJSONObject(call.arguments)) {
    const auto parsed = platform::json::tryParse(call.arguments);
    if (!parsed || !parsed->is_object()) return std::nullopt;
  }
  completedToolCallIndices.insert(index);
  return call;
}

namespace {

using RawEventsPiece = StreamingAccumulator::RawEventsPiece;

// Room for a piece of the raw events: a new one of a few dozen KiB (or of `room`, when more) unless
// the last one has `room` left.
RawEventsPiece& pieceWithRoom(std::vector<RawEventsPiece>& pieces, std::size_t room) {
  if (pieces.empty() || pieces.back().capacity - pieces.back().size < room) {
    constexpr std::size_t pieceBytes = 64 * 1024 - 64;
    const std::size_t capacity = std::max(room, pieceBytes);
    pieces.push_back({std::make_shared_for_overwrite<char[]>(capacity), 0, capacity});
  }
  return pieces.back();
}

// Appends raw events to a text as the body of a JSON array of strings, as the JSON library writes
// it (no brackets); past StreamingAccumulator::maximumRawEventBytes of it they are only counted.
class RawEventsWriter {
 public:
  explicit RawEventsWriter(std::string& text) : text_(text) {}

  void add(std::string_view event);

  std::size_t count = 0;    // written
  std::size_t dropped = 0;  // past the bound

 private:
  // Where a short event is written before it is appended: room for one however many of its bytes
  // are escaped (six bytes for one), the comma, the quotes and sixteen bytes stored at the end.
  static constexpr std::size_t boundedEventBytes = 512;
  static constexpr std::size_t extraRoom = 1 + 2 + 16;

  std::string& text_;
  std::size_t bytes_ = 0;  // written
  std::array<char, 6 * boundedEventBytes + extraRoom> scratch_;
  std::unique_ptr<char[]> largeScratch_;  // for a longer event
  std::size_t largeScratchSize_ = 0;
};

void RawEventsWriter::add(std::string_view event) {
  if (dropped > 0 || bytes_ + event.size() > StreamingAccumulator::maximumRawEventBytes) {
    ++dropped;
    return;
  }
  const bool first = count++ == 0;
  if (!first) text_.push_back(',');
  const std::size_t start = text_.size();
  // A longer event is measured first, so that its room is what it takes.
  std::size_t room = 0;
  if (event.size() <= boundedEventBytes) {
    room = 6 * event.size() + extraRoom;
  } else if (StreamEventReader::isValidUTF8(event)) {
    room = escapedSize(event) + extraRoom;
  }
  char* written = nullptr;
  if (room > 0) {
    if (room > scratch_.size() && room > largeScratchSize_) {
      largeScratch_ = std::make_unique_for_overwrite<char[]>(room);
      largeScratchSize_ = room;
    }
    char* const out = room <= scratch_.size() ? scratch_.data() : largeScratch_.get();
    out[0] = '"';
    written = writeEscapedIfUTF8(out + 1, event);
    if (written != nullptr) {
      *written++ = '"';
      text_.append(out, static_cast<std::size_t>(written - out));
    }
  }
  if (written == nullptr) {
    // An event that is not UTF-8 is left to the library, which writes replacement characters.
    text_ += platform::json::dump(platform::json::Json(std::string(event)));
  }
  bytes_ += text_.size() - start + (first ? 0 : 1);
}

// The events of an accumulator as they came (see StreamingAccumulator::rawStreamEventPieces), and
// how many it dropped already, written out.
class UnwrittenRawEvents final : public LLMRawStreamEvents::Unwritten {
 public:
  // `leastBytes`: the least the events take written (their bytes, quotes and commas).
  UnwrittenRawEvents(std::vector<RawEventsPiece> pieces, std::size_t leastBytes, std::size_t dropped)
      : pieces_(std::move(pieces)), leastBytes_(leastBytes), dropped_(dropped) {}

  void write(std::string& text) const override {
    // Room for the events with a quarter more for their escapes (a vendor's JSON events take about a
    // seventh more: their quotes), so that the text is seldom moved while it is written.
    text.reserve(text.size() + leastBytes_ + leastBytes_ / 4 + 64);
    RawEventsWriter writer(text);
    for (const RawEventsPiece& piece : pieces_) {
      for (std::size_t at = 0; at < piece.size;) {
        std::size_t size = 0;
        std::memcpy(&size, piece.bytes.get() + at, sizeof size);
        at += sizeof size;
        writer.add(std::string_view(piece.bytes.get() + at, size));
        at += size;
      }
    }
    if (const std::size_t dropped = writer.dropped + dropped_; dropped > 0) {
      // The array says where it stops being the whole stream.
      text += writer.count > 0 ? ",\"[" : "\"[";
      text += std::to_string(dropped);
      text += " more events not kept]\"";
    }
  }

 private:
  std::vector<RawEventsPiece> pieces_;
  std::size_t leastBytes_;
  std::size_t dropped_;
};

}  // namespace

void StreamingAccumulator::addRawEvent(std::string_view text) {
  // Escaped, an event takes at least its bytes, its quotes and the comma before it: one that passes
  // the bound so has no room where the array is written either.
  if (droppedRawStreamEvents > 0 || rawStreamEventBytes + text.size() > maximumRawEventBytes) {
    ++droppedRawStreamEvents;
    return;
  }
  const std::size_t least = text.size() + 2 + (rawStreamEventCount++ > 0 ? 1 : 0);
  const std::size_t size = text.size();
  RawEventsPiece& piece = pieceWithRoom(rawStreamEventPieces, sizeof size + size);
  char* const out = piece.bytes.get() + piece.size;
  std::memcpy(out, &size, sizeof size);
  if (size > 0) std::memcpy(out + sizeof size, text.data(), size);
  piece.size += sizeof size + size;
  rawStreamEventBytes += least;
}

Task<bool> StreamingAccumulator::apply(StreamChunk chunk, const ChunkHandler& onChunk) {
  const bool more = fold(chunk, static_cast<bool>(onChunk));
  for (std::size_t i = 0; i < pending.size(); ++i) {
    Task<void> delivery = onChunk(std::move(pending[i]));
    co_await std::move(delivery);
  }
  co_return more;
}

bool StreamingAccumulator::fold(StreamChunk& chunk, bool collect, std::string_view rawEvent) {
  chunk.rawEvent.reset();
  pending.clear();
  if (!failure && !chunk.error) addRawEvent(rawEvent);
  return fold(chunk, collect);
}

namespace {

// Whether `piece` holds at most the text member `text`: nothing else a piece can carry.
bool holdsOnlyText(const LLMStreamChunk& piece, std::optional<std::string> LLMStreamChunk::*text) {
  const std::optional<std::string> LLMStreamChunk::*other =
      text == &LLMStreamChunk::content ? &LLMStreamChunk::reasoningContent : &LLMStreamChunk::content;
  return !(piece.*other) && !piece.isDone && !piece.eventTitle && !piece.toolCalls && !piece.images &&
         piece.toolCallsBegun == 0;
}

}  // namespace

template <bool keepsRawEvent>
bool StreamingAccumulator::foldTextDelta(const StreamTextDelta& delta, bool collect, std::string_view rawEvent) {
  touchedToolCalls.clear();
  if (failure) {
    pending.clear();
    return false;
  }
  if constexpr (keepsRawEvent) addRawEvent(rawEvent);
  // As `fold` keeps a chunk's response id.
  if (delta.responseID && responseID != delta.responseID) responseID.emplace(*delta.responseID);
  (delta.reasoning ? reasoningContent : content) += delta.text;
  // As `fold` takes a chunk's `content`: a reasoning delta hands over a piece even when empty.
  if (!collect || (!delta.reasoning && delta.text.empty())) {
    pending.clear();
    return true;
  }
  std::optional<std::string> LLMStreamChunk::*const text =
      delta.reasoning ? &LLMStreamChunk::reasoningContent : &LLMStreamChunk::content;
  // The piece handed over before, which a handler that copied its text leaves with its room, is
  // written over when it held a text of the same kind alone: nothing is made, moved or released.
  if (pending.size() == 1 && holdsOnlyText(pending.front(), text)) {
    std::optional<std::string>& held = pending.front().*text;
    if (held) {
      // Cleared and appended to, which within the room is a copy where assigning is a replace.
      held->clear();
      held->append(delta.text);
    } else {
      held.emplace(delta.text);
    }
    return true;
  }
  // Else the text room of that piece is taken, and the piece made anew.
  std::string room;
  if (pending.size() == 1) {
    LLMStreamChunk& last = pending.front();
    if (last.content) room = std::move(*last.content);
    if (last.reasoningContent && room.capacity() < last.reasoningContent->capacity()) {
      room = std::move(*last.reasoningContent);
    }
  }
  pending.clear();
  pending.emplace_back().*text = std::move(room.assign(delta.text));
  return true;
}

bool StreamingAccumulator::fold(const StreamTextDelta& delta, bool collect, std::string_view rawEvent) {
  return foldTextDelta<true>(delta, collect, rawEvent);
}

bool StreamingAccumulator::fold(const StreamTextDelta& delta, bool collect) {
  return foldTextDelta<false>(delta, collect, {});
}

bool StreamingAccumulator::fold(StreamChunk& chunk, bool collect) {
  pending.clear();
  touchedToolCalls.clear();
  if (failure) return false;
  if (chunk.error) {
    fail(std::make_exception_ptr(chunk.errorStatusCode
                                     ? VendorAPIError::httpStatus(*chunk.errorStatusCode, *chunk.error)
                                     : VendorAPIError::requestFailed(*chunk.error)));
    return false;
  }

  if (chunk.inputTokens) inputTokens = chunk.inputTokens;
  if (chunk.outputTokens) outputTokens = chunk.outputTokens;
  if (chunk.cachedInputTokens) cachedInputTokens = chunk.cachedInputTokens;
  if (chunk.cacheWriteInputTokens) cacheWriteInputTokens = chunk.cacheWriteInputTokens;
  if (chunk.cacheTotalInputTokens) cacheTotalInputTokens = chunk.cacheTotalInputTokens;
  // Every chunk of an answer names the same response, which is kept once.
  if (chunk.responseID && responseID != chunk.responseID) responseID = std::move(chunk.responseID);
  if (chunk.stopReason) {
    stopReason = std::move(chunk.stopReason);
    finished = true;
  }
  if (chunk.rawEvent) addRawEvent(*chunk.rawEvent);
  if (nonEmpty(chunk.redactedThinkingData)) redactedThinking.push_back({std::move(*chunk.redactedThinkingData)});
  if (chunk.redactedThinkingBlocks) {
    for (auto& data : *chunk.redactedThinkingBlocks) {
      if (!data.empty()) redactedThinking.push_back({std::move(data)});
    }
  }
  if (nonEmpty(chunk.thinkingSignature)) thinkingSignature = std::move(chunk.thinkingSignature);
  if (nonEmpty(chunk.reasoningContent)) reasoningContent += *chunk.reasoningContent;

  if (chunk.eventType == StreamEventType::thinkingDelta && chunk.content) {
    reasoningContent += *chunk.content;
    if (collect) pending.emplace_back().reasoningContent = std::move(chunk.content);
  } else if (nonEmpty(chunk.content)) {
    content += *chunk.content;
    if (collect) pending.emplace_back().content = std::move(chunk.content);
  }

  if (chunk.images && !chunk.images->empty()) {
    images.insert(images.end(), chunk.images->begin(), chunk.images->end());
    if (collect) pending.push_back(LLMStreamChunk{.images = std::move(chunk.images)});
  }

  const std::size_t callsBefore = toolCallOrder.size();
  if (chunk.toolCalls && !chunk.toolCalls->empty()) {
    for (const LLMToolCall& call : *chunk.toolCalls) {
      const std::int64_t index = chunk.toolCallIndex     ? *chunk.toolCallIndex
                                 : toolCallOrder.empty() ? 0
                                                         : nextIndex(toolCallOrder.back());
      mergeToolCall(call, index);
      touchedToolCalls.push_back(index);
      if (!call.arguments.empty() && call.arguments != "{}") argumentFragmentReceived.insert(index);
    }
  } else if (nonEmpty(chunk.partialJson)) {
    const std::int64_t index = chunk.toolCallIndex     ? *chunk.toolCallIndex
                               : toolCallOrder.empty() ? 0
                                                       : toolCallOrder.back();
    appendArguments(*chunk.partialJson, index);
    touchedToolCalls.push_back(index);
    argumentFragmentReceived.insert(index);
  }

  if (collect && toolCallOrder.size() > callsBefore) {
    pending.push_back(LLMStreamChunk{.toolCallsBegun = toolCallOrder.size() - callsBefore});
  }
  const auto handOver = [&](LLMToolCall call) {
    if (!collect) return;
    std::vector<LLMToolCall> single;
    single.push_back(std::move(call));
    pending.push_back(LLMStreamChunk{.toolCalls = std::move(single)});
  };
  if (chunk.eventType == StreamEventType::contentBlockStop && chunk.toolCallIndex) {
    if (auto call = completedToolCall(*chunk.toolCallIndex, false)) handOver(std::move(*call));
  }
  // Only a call this chunk added to can have become complete; they are handed over in the order
  // the calls first appeared.
  if (touchedToolCalls.size() > 1) {
    std::sort(touchedToolCalls.begin(), touchedToolCalls.end(),
              [this](std::int64_t a, std::int64_t b) { return toolCallPositions.at(a) < toolCallPositions.at(b); });
    touchedToolCalls.erase(std::unique(touchedToolCalls.begin(), touchedToolCalls.end()), touchedToolCalls.end());
  }
  for (const std::int64_t index : touchedToolCalls) {
    if (completedToolCallIndices.contains(index)) continue;
    if (auto call = completedToolCall(index, true)) handOver(std::move(*call));
  }

  if (chunk.isDone) {
    finished = true;
    return false;
  }
  return true;
}

namespace {

// A member of the accumulator `Self` for the response: copied from a const one, moved from another.
template <class Self, class T>
decltype(auto) taken(T& member) {
  if constexpr (std::is_const_v<Self>) {
    return static_cast<const T&>(member);
  } else {
    return std::move(member);
  }
}

template <class Self>
LLMResponse responseOf(Self& self, const std::string& model) {
  if (self.failure) std::rethrow_exception(self.failure);
  if (!self.finished) throw VendorAPIError::incompleteStream();

  LLMResponse response;
  response.content = taken<Self>(self.content);
  response.model = model;
  if (!self.toolCallOrder.empty()) {
    std::vector<LLMToolCall> calls;
    calls.reserve(self.toolCallOrder.size());
    for (const std::int64_t index : self.toolCallOrder) {
      calls.push_back(taken<Self>(self.toolCalls.at(index)));
      if (const auto omitted = self.omittedArgumentBytes.find(index); omitted != self.omittedArgumentBytes.end()) {
        calls.back().arguments = LLMToolCall::omittedArguments(omitted->second);
      }
    }
    response.toolCalls = std::move(calls);
  }
  if (!self.reasoningContent.empty()) response.reasoningContent = taken<Self>(self.reasoningContent);
  response.thinkingSignature = taken<Self>(self.thinkingSignature);
  if (!self.redactedThinking.empty()) response.redactedThinking = taken<Self>(self.redactedThinking);
  response.inputTokenCount = self.inputTokens;
  response.outputTokenCount = self.outputTokens;
  response.cachedInputTokenCount = self.cachedInputTokens;
  response.cacheWriteInputTokenCount = self.cacheWriteInputTokens;
  response.cacheTotalInputTokenCount = self.cacheTotalInputTokens;
  response.responseID = taken<Self>(self.responseID);
  std::vector<StreamingAccumulator::RawEventsPiece> rawEvents;
  if constexpr (std::is_const_v<Self>) {
    // A living accumulator goes on writing its last piece: the response gets a copy of the events.
    std::size_t rawSize = 0;
    for (const StreamingAccumulator::RawEventsPiece& piece : self.rawStreamEventPieces) rawSize += piece.size;
    if (rawSize > 0) {
      auto body = std::make_shared_for_overwrite<char[]>(rawSize);
      char* out = body.get();
      for (const StreamingAccumulator::RawEventsPiece& piece : self.rawStreamEventPieces) {
        if (piece.size > 0) std::memcpy(out, piece.bytes.get(), piece.size);
        out += piece.size;
      }
      rawEvents.push_back({std::move(body), rawSize, rawSize});
    }
  } else {
    rawEvents = std::move(self.rawStreamEventPieces);
  }
  response.rawStreamEventsJSON = LLMRawStreamEvents(std::make_shared<const UnwrittenRawEvents>(
      std::move(rawEvents), self.rawStreamEventBytes, self.droppedRawStreamEvents));
  response.stopReason = taken<Self>(self.stopReason);
  if (!self.images.empty()) response.images = taken<Self>(self.images);
  return response;
}

}  // namespace

LLMResponse StreamingAccumulator::makeResponse(const std::string& model) const& { return responseOf(*this, model); }

LLMResponse StreamingAccumulator::makeResponse(const std::string& model) && { return responseOf(*this, model); }

}  // namespace kivo::kit_llm
