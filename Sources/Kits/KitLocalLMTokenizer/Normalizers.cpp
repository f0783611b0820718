/*
 * Implements the text normalisers and the two white-space scans they share with other callers.
 * Each normaliser takes its text by value and returns the new one, so a sequence can move a single
 * string through its steps. Settings are fixed at construction and normalize() is const. Only the
 * Unicode normaliser throws here: at construction if ICU offers no instance, and later if ICU
 * reports a failure.
 */
#include "KitLocalLMTokenizer/Normalizers.hpp"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>

#include <algorithm>

#include "KitLocalLMTokenizer/TokenizerError.hpp"
#include "Platform/Unicode/CaseMapping.hpp"
#include "Platform/Unicode/UTF8.hpp"
#include "Platform/Unicode/Whitespace.hpp"

namespace kivo::kit_local_lm_tokenizer {

namespace {

bool isASCII(const std::string& text) {
  for (unsigned char byte : text) {
    if (byte >= 0x80) return false;
  }
  return true;
}

class UnicodeNormalizer final : public Normalizer {
 public:
  explicit UnicodeNormalizer(UnicodeForm form) {
    UErrorCode status = U_ZERO_ERROR;
    // ICU owns these shared instances, so the pointer is kept without ever being deleted.
    normalizer_ =
        form == UnicodeForm::nfc ? icu::Normalizer2::getNFCInstance(status) : icu::Normalizer2::getNFKCInstance(status);
    if (U_FAILURE(status) || normalizer_ == nullptr) throw TokenizerError("Unicode normalisation is unavailable");
  }
  std::string normalize(std::string text) const override {
    // ASCII text is unchanged by both NFC and NFKC, so ICU need not be called.
    if (isASCII(text)) return text;
    UErrorCode status = U_ZERO_ERROR;
    icu::StringPiece piece(text.data(), static_cast<int32_t>(text.size()));
    // Text already in the wanted form is returned as it is. If the check itself fails, control
    // falls through to the full normalisation, which decides.
    if (normalizer_->isNormalizedUTF8(piece, status) && U_SUCCESS(status)) return text;
    // ICU functions do nothing when handed a failure status, so an error left by the check has to
    // be cleared first.
    status = U_ZERO_ERROR;
    std::string out;
    // The sink appends to `out`; the size is only a hint for its first reservation, as the result
    // may be longer or shorter.
    icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
    normalizer_->normalizeUTF8(0, piece, sink, nullptr, status);
    if (U_FAILURE(status)) throw TokenizerError("Unicode normalisation failed");
    return out;
  }

 private:
  const icu::Normalizer2* normalizer_ = nullptr;
};

class LowercaseNormalizer final : public Normalizer {
 public:
  std::string normalize(std::string text) const override { return platform::unicode::lowercased(text); }
};

class StripNormalizer final : public Normalizer {
 public:
  StripNormalizer(bool left, bool right) : left_(left), right_(right) {}
  std::string normalize(std::string text) const override {
    std::size_t end = right_ ? trailingWhitespaceStart(text) : text.size();
    // For text that is all white space the two scans cross: "   " gives a leading end of 3 and a
    // trailing start of 0. Taking the smaller makes begin 0 and the result empty, and keeps end -
    // begin from wrapping.
    std::size_t begin = left_ ? std::min(leadingWhitespaceEnd(text), end) : 0;
    return text.substr(begin, end - begin);
  }

 private:
  bool left_;
  bool right_;
};

class PrependNormalizer final : public Normalizer {
 public:
  explicit PrependNormalizer(std::string prefix) : prefix_(std::move(prefix)) {}
  std::string normalize(std::string text) const override { return text.empty() ? text : prefix_ + text; }

 private:
  std::string prefix_;
};

class ReplaceNormalizer final : public Normalizer {
 public:
  ReplaceNormalizer(Regex pattern, std::string content) : pattern_(std::move(pattern)), content_(std::move(content)) {}
  std::string normalize(std::string text) const override { return pattern_.replaceAll(text, content_); }

 private:
  Regex pattern_;
  std::string content_;
};

class SequenceNormalizer final : public Normalizer {
 public:
  explicit SequenceNormalizer(std::vector<std::unique_ptr<Normalizer>> steps) : steps_(std::move(steps)) {}
  std::string normalize(std::string text) const override {
    // Each step works on the previous one's output, so their order can change the result.
    for (const auto& step : steps_) text = step->normalize(std::move(text));
    return text;
  }

 private:
  std::vector<std::unique_ptr<Normalizer>> steps_;
};

}  // namespace

// Returns a byte offset, the text's size when all of it is white space: " \ta" gives 2.
std::size_t leadingWhitespaceEnd(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    auto scalar = platform::unicode::decodeUTF8(text, begin);
    if (!platform::unicode::isWhitespaceOrNewline(scalar.value)) break;
    begin += scalar.length;
  }
  return begin;
}

std::size_t trailingWhitespaceStart(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    // Steps back over continuation bytes (10xxxxxx) to the lead byte, so that a whole character is
    // decoded. For "a" followed by U+3000 (E3 80 80), end is 4 and start goes from 3 to 1; the
    // space is dropped and 1 is returned.
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    if (!platform::unicode::isWhitespaceOrNewline(platform::unicode::decodeUTF8(text, start).value)) break;
    end = start;
  }
  return end;
}

std::unique_ptr<Normalizer> makeUnicodeNormalizer(UnicodeForm form) {
  return std::make_unique<UnicodeNormalizer>(form);
}
std::unique_ptr<Normalizer> makeLowercaseNormalizer() { return std::make_unique<LowercaseNormalizer>(); }
std::unique_ptr<Normalizer> makeStripNormalizer(bool left, bool right) {
  return std::make_unique<StripNormalizer>(left, right);
}
std::unique_ptr<Normalizer> makePrependNormalizer(std::string prefix) {
  return std::make_unique<PrependNormalizer>(std::move(prefix));
}
std::unique_ptr<Normalizer> makeReplaceNormalizer(Regex pattern, std::string content) {
  return std::make_unique<ReplaceNormalizer>(std::move(pattern), std::move(content));
}
std::unique_ptr<Normalizer> makeSequenceNormalizer(std::vector<std::unique_ptr<Normalizer>> steps) {
  return std::make_unique<SequenceNormalizer>(std::move(steps));
}

}  // namespace kivo::kit_local_lm_tokenizer
