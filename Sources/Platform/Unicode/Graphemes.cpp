#include "Platform/Unicode/Graphemes.hpp"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <cstdint>
#include <memory>
#include <stdexcept>

namespace kivo::platform::unicode {

namespace {

// A character break iterator per thread: creating one loads rules and is far dearer than using it.
icu::BreakIterator& characterIterator() {
  thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> created(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !created) throw std::runtime_error("ICU character break iterator unavailable");
    return created;
  }();
  return *iterator;
}

// Walks the boundaries after 0 over the UTF-8 bytes in place; `visit` returns false to stop.
template <typename Visit>
void forEachBoundary(std::string_view utf8, Visit visit) {
  if (utf8.empty()) return;
  UErrorCode status = U_ZERO_ERROR;
  UText text = UTEXT_INITIALIZER;
  utext_openUTF8(&text, utf8.data(), static_cast<int64_t>(utf8.size()), &status);
  if (U_FAILURE(status)) throw std::runtime_error("ICU cannot read the text");
  icu::BreakIterator& iterator = characterIterator();
  iterator.setText(&text, status);
  if (U_FAILURE(status)) {
    utext_close(&text);
    throw std::runtime_error("ICU cannot segment the text");
  }
  for (int32_t boundary = iterator.next(); boundary != icu::BreakIterator::DONE; boundary = iterator.next()) {
    if (!visit(static_cast<std::size_t>(boundary))) break;
  }
  // The iterator keeps a shallow clone of `text`; it is never used again before the next setText.
  utext_close(&text);
}

}  // namespace

std::size_t graphemeCount(std::string_view utf8) {
  std::size_t count = 0;
  forEachBoundary(utf8, [&](std::size_t) {
    ++count;
    return true;
  });
  return count;
}

std::vector<std::size_t> graphemeBoundaries(std::string_view utf8) {
  std::vector<std::size_t> boundaries{0};
  forEachBoundary(utf8, [&](std::size_t boundary) {
    boundaries.push_back(boundary);
    return true;
  });
  return boundaries;
}

std::vector<std::string> graphemeClusters(std::string_view utf8) {
  std::vector<std::string> clusters;
  std::size_t start = 0;
  forEachBoundary(utf8, [&](std::size_t boundary) {
    clusters.emplace_back(utf8.substr(start, boundary - start));
    start = boundary;
    return true;
  });
  return clusters;
}

std::size_t graphemeByteOffset(std::string_view utf8, std::size_t index) {
  if (index == 0) return 0;
  std::size_t seen = 0;
  std::size_t offset = utf8.size();
  forEachBoundary(utf8, [&](std::size_t boundary) {
    if (++seen < index) return true;
    offset = boundary;
    return false;
  });
  return offset;
}

std::string graphemePrefix(std::string_view utf8, std::size_t count) {
  return std::string(utf8.substr(0, graphemeByteOffset(utf8, count)));
}

std::string graphemeSubstring(std::string_view utf8, std::size_t start, std::size_t length) {
  // One pass over the whole text, so that the boundaries are those of the text itself.
  std::size_t from = start == 0 ? 0 : utf8.size();
  std::size_t to = utf8.size();
  const std::size_t end = length > SIZE_MAX - start ? SIZE_MAX : start + length;
  if (end == 0) return {};
  std::size_t seen = 0;
  forEachBoundary(utf8, [&](std::size_t boundary) {
    ++seen;
    if (seen == start) from = boundary;
    if (seen == end) {
      to = boundary;
      return false;
    }
    return true;
  });
  return std::string(utf8.substr(from, to - from));
}

}  // namespace kivo::platform::unicode
