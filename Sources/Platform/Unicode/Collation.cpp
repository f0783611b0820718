#include "Platform/Unicode/Collation.hpp"

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <memory>
#include <string>
#include <string_view>

#include "Platform/Unicode/CaseMapping.hpp"

namespace kivo::platform::unicode {

namespace {

// Secondary strength: base letters and accents count, letter case does not. The "C" and "POSIX"
// locales of the environment become ICU's "en_US_POSIX", whose collation is byte order with
// capitals as different letters; those take the root collation instead.
const icu::Collator* caseInsensitiveCollator() {
  thread_local std::unique_ptr<icu::Collator> collator = [] {
    UErrorCode status = U_ZERO_ERROR;
    const auto& locale = icu::Locale::getDefault();
    const bool posix = std::string_view(locale.getName()) == "en_US_POSIX";
    std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(posix ? icu::Locale::getRoot() : locale, status));
    if (U_FAILURE(status) || !made) return std::unique_ptr<icu::Collator>();
    made->setStrength(icu::Collator::SECONDARY);
    return made;
  }();
  return collator.get();
}

}  // namespace

int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b) {
  if (const auto* collator = caseInsensitiveCollator()) {
    UErrorCode status = U_ZERO_ERROR;
    const auto order = collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                             icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    if (U_SUCCESS(status)) return order == UCOL_LESS ? -1 : (order == UCOL_GREATER ? 1 : 0);
  }
  const auto x = lowercased(a);
  const auto y = lowercased(b);
  return x < y ? -1 : (y < x ? 1 : 0);
}

bool localizedCaseInsensitiveContains(std::string_view text, std::string_view part) {
  if (part.empty()) return true;
  return lowercased(text).find(lowercased(part)) != std::string::npos;
}

}  // namespace kivo::platform::unicode
