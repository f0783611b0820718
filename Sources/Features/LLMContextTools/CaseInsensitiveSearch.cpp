#include "LLMContextTools/CaseInsensitiveSearch.hpp"

#include <unicode/ucasemap.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/Unicode/Graphemes.hpp"
#include "Platform/Unicode/UTF8.hpp"

namespace kivo::llm_context_tools {

namespace {

struct CaseMapCloser {
  void operator()(UCaseMap* map) const noexcept { ucasemap_close(map); }
};

const UCaseMap& foldingCaseMap() {
  thread_local std::unique_ptr<UCaseMap, CaseMapCloser> map = [] {
    UErrorCode status = U_ZERO_ERROR;
    // The root locale and the default folding (no Turkic dotless-i rule): the same on every machine.
    std::unique_ptr<UCaseMap, CaseMapCloser> opened(ucasemap_open("", U_FOLD_CASE_DEFAULT, &status));
    if (U_FAILURE(status) || !opened) throw std::runtime_error("ICU case folding unavailable");
    return opened;
  }();
  return *map;
}

bool isASCII(std::string_view text) noexcept {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Appends the full case folding of `text` to `out`.
void appendFolded(std::string_view text, std::string& out) {
  if (isASCII(text)) {
    for (const char c : text) out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    return;
  }
  const std::string source = platform::unicode::repairUTF8(text);
  const std::size_t offset = out.size();
  std::size_t capacity = source.size() * 3 + 4;
  for (int attempt = 0; attempt < 2; ++attempt) {
    out.resize(offset + capacity);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = ucasemap_utf8FoldCase(&foldingCaseMap(), out.data() + offset, static_cast<int32_t>(capacity),
                                                 source.data(), static_cast<int32_t>(source.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      capacity = static_cast<std::size_t>(length);
      continue;
    }
    if (U_FAILURE(status)) break;
    out.resize(offset + static_cast<std::size_t>(length));
    return;
  }
  throw std::runtime_error("ICU case folding failed");
}

}  // namespace

std::optional<std::size_t> firstCaseInsensitiveOccurrence(std::string_view text, std::string_view needle) {
  std::string foldedNeedle;
  appendFolded(needle, foldedNeedle);
  if (foldedNeedle.empty()) return std::nullopt;
  // Folding is the same character by character as over the whole text, so a text whose folding does
  // not hold the needle has no match; most texts end here, with one pass of folding.
  {
    std::string wholeFolded;
    appendFolded(text, wholeFolded);
    if (wholeFolded.find(foldedNeedle) == std::string::npos) return std::nullopt;
  }

  // Each character folded on its own, remembering where its folding starts, so that an offset in the
  // folded text maps back to a character position.
  const std::vector<std::size_t> boundaries = platform::unicode::graphemeBoundaries(text);
  std::string folded;
  folded.reserve(text.size());
  std::vector<std::size_t> characterStarts;
  characterStarts.reserve(boundaries.size());
  for (std::size_t index = 0; index + 1 < boundaries.size(); ++index) {
    characterStarts.push_back(folded.size());
    appendFolded(text.substr(boundaries[index], boundaries[index + 1] - boundaries[index]), folded);
  }
  characterStarts.push_back(folded.size());

  for (std::size_t at = folded.find(foldedNeedle); at != std::string::npos; at = folded.find(foldedNeedle, at + 1)) {
    const auto start = std::lower_bound(characterStarts.begin(), characterStarts.end(), at);
    if (start == characterStarts.end() || *start != at) continue;
    const std::size_t end = at + foldedNeedle.size();
    if (!std::binary_search(start, characterStarts.end(), end)) continue;
    return static_cast<std::size_t>(start - characterStarts.begin());
  }
  return std::nullopt;
}

}  // namespace kivo::llm_context_tools
