#include "Platform/Unicode/Normalization.hpp"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "Platform/Unicode/UTF8.hpp"

namespace kivo::platform::unicode {

std::string canonicalComposition(std::string_view utf8) {
  const std::string text = isValidUTF8(utf8) ? std::string(utf8) : repairUTF8(utf8);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return text;
  const auto source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  if (normalizer->isNormalized(source, status) && U_SUCCESS(status)) return text;
  status = U_ZERO_ERROR;
  const icu::UnicodeString composed = normalizer->normalize(source, status);
  if (U_FAILURE(status)) return text;
  std::string result;
  composed.toUTF8String(result);
  return result;
}

}  // namespace kivo::platform::unicode
