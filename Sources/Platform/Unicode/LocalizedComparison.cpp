#include "Platform/Unicode/LocalizedComparison.hpp"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

namespace kivo::platform::unicode {

namespace {

// The process's default locale, which ICU takes from the environment (LC_ALL, LC_COLLATE, LANG).
// A process without a language ("C", "POSIX") sorts by the root order: the POSIX tailoring would
// order by code point, capitals first, and tell case apart.
icu::Locale collationLocale() {
  const icu::Locale& locale = icu::Locale::getDefault();
  if (std::string_view(locale.getVariant()) == "POSIX" || std::string_view(locale.getLanguage()).empty()) {
    return icu::Locale::getRoot();
  }
  return locale;
}

// One collator per thread (a collator is not safe to share).
const icu::Collator* collator() {
  thread_local const std::unique_ptr<icu::Collator> instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(collationLocale(), status));
    if (U_FAILURE(status) || !made) return std::unique_ptr<icu::Collator>();
    made->setStrength(icu::Collator::SECONDARY);
    return made;
  }();
  return instance.get();
}

icu::UnicodeString folded(std::string_view utf8) {
  auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  text.foldCase();
  return text;
}

}  // namespace

int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b) {
  if (const auto* ordering = collator()) {
    UErrorCode status = U_ZERO_ERROR;
    const auto result = ordering->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                              icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    if (U_SUCCESS(status)) return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
  }
  return folded(a).compare(folded(b));
}

bool localizedCaseInsensitiveContains(std::string_view text, std::string_view query) {
  if (query.empty()) return true;
  return folded(text).indexOf(folded(query)) >= 0;
}

}  // namespace kivo::platform::unicode
