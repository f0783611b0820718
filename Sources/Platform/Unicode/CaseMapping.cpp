/*
 * Maps letter case and folds text for comparison with ICU. The two full mappings share one path:
 * pure ASCII is shifted byte by byte, and other text is repaired and handed to ICU through a case
 * map kept per thread. Folding takes a separate route over UTF-16, where marks can be dropped
 * between decomposition and case folding. ICU failures surface as std::runtime_error.
 */
#include "Platform/Unicode/CaseMapping.hpp"

#include <unicode/normalizer2.h>
#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>
#include <stdexcept>

#include "Platform/Unicode/UTF8.hpp"

namespace kivo::platform::unicode {

namespace {

using CaseMapFunction = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t, UErrorCode*);

struct CaseMapCloser {
  void operator()(UCaseMap* map) const noexcept { ucasemap_close(map); }
};

// Opened on a thread's first use and closed when the thread ends. If opening throws, the variable
// stays uninitialised and the next call tries again.
const UCaseMap& rootCaseMap() {
  // "" is the root locale (a null locale would mean the process's default locale).
  thread_local std::unique_ptr<UCaseMap, CaseMapCloser> map = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCaseMap, CaseMapCloser> opened(ucasemap_open("", U_FOLD_CASE_DEFAULT, &status));
    if (U_FAILURE(status) || !opened) throw std::runtime_error("ICU case mapping unavailable");
    return opened;
  }();
  return *map;
}

bool isASCII(std::string_view text) noexcept {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

std::string mapCase(std::string_view utf8, CaseMapFunction function) {
  const std::string source = repairUTF8(utf8);
  // Room for some growth, as a mapping can lengthen the text: 10 source bytes get a buffer of 19.
  std::string out(source.size() + source.size() / 2 + 4, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = function(&rootCaseMap(), out.data(), static_cast<int32_t>(out.size()), source.data(),
                                    static_cast<int32_t>(source.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      // On overflow ICU returns the length it needs, so the second attempt fits exactly. The
      // missing room for a terminator then gives a warning, which U_FAILURE does not count as an
      // error.
      out.assign(static_cast<std::size_t>(length), '\0');
      continue;
    }
    if (U_FAILURE(status)) throw std::runtime_error("ICU case mapping failed");
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  throw std::runtime_error("ICU case mapping failed");
}

std::string caseMapped(std::string_view utf8, bool upper) {
  if (!isASCII(utf8)) return mapCase(utf8, upper ? ucasemap_utf8ToUpper : ucasemap_utf8ToLower);
  const char first = upper ? 'a' : 'A';
  // The distance is -32 for upper case, which takes 'a' (97) to 'A' (65), and +32 for lower case.
  const int shift = upper ? 'A' - 'a' : 'a' - 'A';
  std::string out(utf8);
  for (char& c : out) {
    if (c >= first && c < first + 26) c = static_cast<char>(c + shift);
  }
  return out;
}

}  // namespace

std::string lowercased(std::string_view utf8) { return caseMapped(utf8, false); }

std::string uppercased(std::string_view utf8) { return caseMapped(utf8, true); }

std::string lowercasedASCII(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string foldingCaseAndDiacritics(std::string_view utf8) {
  const std::string source = repairUTF8(utf8);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* decomposition = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status)) throw std::runtime_error("ICU normalisation unavailable");
  const icu::UnicodeString decomposed =
      decomposition->normalize(icu::UnicodeString::fromUTF8(icu::StringPiece(source.data(), source.size())), status);
  if (U_FAILURE(status)) throw std::runtime_error("ICU normalisation failed");
  icu::UnicodeString bare;
  // Decomposition has split "ü" into "u" and U+0308, so dropping the non-spacing marks leaves the
  // bare letter. Spacing and enclosing marks are other categories and stay.
  for (int32_t index = 0; index < decomposed.length();) {
    const UChar32 scalar = decomposed.char32At(index);
    if (u_charType(scalar) != U_NON_SPACING_MARK) bare.append(scalar);
    // A scalar above U+FFFF takes two UTF-16 units, so the step is 1 or 2.
    index += U16_LENGTH(scalar);
  }
  bare.foldCase();
  std::string folded;
  bare.toUTF8String(folded);
  return folded;
}

}  // namespace kivo::platform::unicode
