#include "KitFileSystem/CanonicalText.hpp"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>

#include <algorithm>

#include "Platform/Unicode/Graphemes.hpp"

namespace kivo::kit_file_system::detail {
namespace {

bool isASCII(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

void appendDecomposition(std::string& out, std::string_view text) {
  if (isASCII(text)) {
    out.append(text);
    return;
  }
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status)) {
    out.append(text);
    return;
  }
  icu::StringByteSink<std::string> sink(&out);
  nfd->normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, nullptr, status);
}

// A match may neither start nor end between the CR and the LF of one CR LF character.
bool splitsCRLF(std::string_view text, std::size_t offset) {
  return offset > 0 && offset < text.size() && text[offset - 1] == '\r' && text[offset] == '\n';
}

}  // namespace

std::string canonicalDecomposition(std::string_view text) {
  std::string out;
  appendDecomposition(out, text);
  return out;
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
  if (a == b) return true;
  if (isASCII(a) && isASCII(b)) return false;
  return canonicalDecomposition(a) == canonicalDecomposition(b);
}

CanonicalText::CanonicalText(std::string_view text) : text_(text), ascii_(isASCII(text)) {
  if (ascii_) return;
  boundaries_ = platform::unicode::graphemeBoundaries(text);
  decomposed_.reserve(text.size());
  decomposedStarts_.reserve(boundaries_.size());
  for (std::size_t i = 0; i + 1 < boundaries_.size(); ++i) {
    decomposedStarts_.push_back(decomposed_.size());
    appendDecomposition(decomposed_, text.substr(boundaries_[i], boundaries_[i + 1] - boundaries_[i]));
  }
  decomposedStarts_.push_back(decomposed_.size());
}

std::optional<std::pair<std::size_t, std::size_t>> CanonicalText::find(std::string_view pattern,
                                                                       std::size_t from) const {
  const std::string wanted = canonicalDecomposition(pattern);
  if (wanted.empty()) return std::nullopt;
  if (ascii_) {
    // Every character of ASCII text decomposes to itself, so only an ASCII decomposition can match.
    if (!isASCII(wanted)) return std::nullopt;
    for (std::size_t at = text_.find(wanted, from); at != std::string_view::npos; at = text_.find(wanted, at + 1)) {
      if (!splitsCRLF(text_, at) && !splitsCRLF(text_, at + wanted.size())) {
        return std::make_pair(at, at + wanted.size());
      }
    }
    return std::nullopt;
  }
  const std::string_view all(decomposed_);
  const std::size_t count = boundaries_.size() - 1;
  for (std::size_t first = characterIndex(from); first < count; ++first) {
    std::size_t taken = 0;
    std::size_t next = first;
    while (next < count && taken < wanted.size()) {
      const auto piece = all.substr(decomposedStarts_[next], decomposedStarts_[next + 1] - decomposedStarts_[next]);
      if (wanted.compare(taken, piece.size(), piece) != 0) break;
      taken += piece.size();
      ++next;
    }
    if (taken == wanted.size()) return std::make_pair(boundaries_[first], boundaries_[next]);
  }
  return std::nullopt;
}

std::size_t CanonicalText::characterCount() const {
  return ascii_ ? characterIndex(text_.size()) : boundaries_.size() - 1;
}

std::size_t CanonicalText::characterIndex(std::size_t byteOffset) const {
  if (!ascii_) {
    return static_cast<std::size_t>(std::lower_bound(boundaries_.begin(), boundaries_.end(), byteOffset) -
                                    boundaries_.begin());
  }
  std::size_t pairs = 0;
  for (std::size_t i = 1; i < byteOffset && i < text_.size(); ++i) {
    if (text_[i - 1] == '\r' && text_[i] == '\n') ++pairs;
  }
  return std::min(byteOffset, text_.size()) - pairs;
}

std::size_t CanonicalText::byteOffset(std::size_t index) const {
  if (!ascii_) return index < boundaries_.size() ? boundaries_[index] : text_.size();
  std::size_t offset = 0;
  for (std::size_t seen = 0; seen < index && offset < text_.size(); ++seen) {
    offset += (text_[offset] == '\r' && offset + 1 < text_.size() && text_[offset + 1] == '\n') ? 2 : 1;
  }
  return offset;
}

}  // namespace kivo::kit_file_system::detail
