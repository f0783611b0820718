#include "KivoUI/Charts/ChartDateFormat.hpp"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cmath>
#include <mutex>

#include "Platform/Unicode/LocaleFormatting.hpp"

namespace kivo::kivo_ui {

struct ChartDateFormat::Impl {
  std::mutex lock;
  std::unique_ptr<icu::DateFormat> format;
};

namespace {

icu::Locale localeFor(const std::string& identifier) {
  const std::string chosen = identifier.empty() ? platform::unicode::environmentLocale(platform::unicode::LocaleCategory::time) : identifier;
  return icu::Locale(chosen.c_str());
}

icu::DateFormat::EStyle icuStyle(ChartDateFormat::Style style) {
  switch (style) {
    case ChartDateFormat::Style::none: return icu::DateFormat::kNone;
    case ChartDateFormat::Style::shortStyle: return icu::DateFormat::kShort;
    case ChartDateFormat::Style::medium: return icu::DateFormat::kMedium;
    case ChartDateFormat::Style::longStyle: return icu::DateFormat::kLong;
  }
  return icu::DateFormat::kNone;
}

void setZone(icu::DateFormat* format, const std::string& timeZone) {
  if (format && !timeZone.empty()) format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone)));
}

}  // namespace

ChartDateFormat ChartDateFormat::pattern(const std::string& pattern, const std::string& localeIdentifier,
                                         const std::string& timeZone) {
  auto impl = std::make_shared<Impl>();
  UErrorCode status = U_ZERO_ERROR;
  auto format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(pattern), localeFor(localeIdentifier), status);
  if (U_SUCCESS(status)) impl->format = std::move(format);
  setZone(impl->format.get(), timeZone);
  return ChartDateFormat(std::move(impl));
}

ChartDateFormat ChartDateFormat::styles(Style date, Style time, const std::string& localeIdentifier, const std::string& timeZone) {
  auto impl = std::make_shared<Impl>();
  impl->format.reset(icu::DateFormat::createDateTimeInstance(icuStyle(date), icuStyle(time), localeFor(localeIdentifier)));
  setZone(impl->format.get(), timeZone);
  return ChartDateFormat(std::move(impl));
}

std::string ChartDateFormat::format(platform::foundation::Date date) const {
  const double seconds = date.timeIntervalSince1970();
  if (!std::isfinite(seconds) || !impl_->format) return {};
  icu::UnicodeString text;
  {
    std::lock_guard guard(impl_->lock);
    impl_->format->format(static_cast<UDate>(seconds * 1000.0), text);
  }
  std::string out;
  text.toUTF8String(out);
  return out;
}

const ChartDateFormat& ChartDateFormat::monthDay() {
  static const ChartDateFormat shared = pattern("M/d");
  return shared;
}

const ChartDateFormat& ChartDateFormat::readout() {
  static const ChartDateFormat shared = styles(Style::medium, Style::shortStyle);
  return shared;
}

const ChartDateFormat& ChartDateFormat::longDate() {
  static const ChartDateFormat shared = styles(Style::longStyle, Style::none);
  return shared;
}

}  // namespace kivo::kivo_ui
