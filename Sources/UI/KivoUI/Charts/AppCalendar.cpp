/*
 * Answers calendar questions by driving one ICU calendar kept behind impl_. Each date query first
 * sets that calendar to the date it was given and then reads, changes or moves its fields, so
 * nothing left over from an earlier query matters, but even const methods write to it. Failures,
 * whether a missing calendar, an unusable date or an ICU error, come back as an empty optional.
 * The month and weekday names do not use the calendar at all; they are read from the locale's
 * symbols.
 */
#include "KivoUI/Charts/AppCalendar.hpp"

#include <unicode/calendar.h>
#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <cmath>

#include "Platform/Unicode/LocaleFormatting.hpp"

namespace kivo::kivo_ui {

// The pointer is null when ICU could not create the calendar. Date queries then answer nothing and
// firstWeekday answers 1.
struct AppCalendar::Impl {
  std::unique_ptr<icu::Calendar> calendar;
};

namespace {

std::string utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// ICU counts milliseconds since 1970 in a double. A date that is NaN or infinite, or becomes
// infinite when multiplied, is turned away before it reaches the calendar.
std::optional<UDate> udate(platform::foundation::Date date) {
  const double ms = date.timeIntervalSince1970() * 1000.0;
  if (!std::isfinite(ms)) return std::nullopt;
  return ms;
}

platform::foundation::Date fromUDate(UDate ms) { return platform::foundation::Date::fromTimeIntervalSince1970(ms / 1000.0); }

}  // namespace

AppCalendar AppCalendar::current() {
  return AppCalendar(platform::unicode::environmentLocale(platform::unicode::LocaleCategory::time));
}

AppCalendar::AppCalendar(const std::string& localeIdentifier, const std::string& timeZone, std::optional<int> firstWeekday)
    : locale_(localeIdentifier), impl_(std::make_unique<Impl>()) {
  auto& calendar_ = impl_->calendar;
  UErrorCode status = U_ZERO_ERROR;
  icu::TimeZone* zone = timeZone.empty() ? icu::TimeZone::createDefault()
                                         : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone));
  // ICU takes ownership of the zone here, so it must not be deleted by this code.
  calendar_.reset(icu::Calendar::createInstance(zone, icu::Locale(localeIdentifier.c_str()), status));
  if (U_FAILURE(status)) calendar_.reset();
  // A number outside 1 to 7 is ignored and the locale's own first weekday stays in force.
  if (calendar_ && firstWeekday && *firstWeekday >= 1 && *firstWeekday <= 7)
    calendar_->setFirstDayOfWeek(static_cast<UCalendarDaysOfWeek>(*firstWeekday));
}

// ICU's clone carries the time zone and first weekday along. Sharing the calendar instead would
// let a query on one copy disturb the other.
AppCalendar::AppCalendar(const AppCalendar& other) : locale_(other.locale_), impl_(std::make_unique<Impl>()) {
  if (other.impl_ && other.impl_->calendar) impl_->calendar.reset(other.impl_->calendar->clone());
}

AppCalendar& AppCalendar::operator=(const AppCalendar& other) {
  // The copy is made in full before it is moved in, so an exception while copying leaves this
  // value as it was.
  if (this != &other) *this = AppCalendar(other);
  return *this;
}

// These are defaulted here because unique_ptr needs the complete Impl to delete it. A moved-from
// value has a null impl_, which is why the methods test it before use.
AppCalendar::AppCalendar(AppCalendar&&) noexcept = default;
AppCalendar& AppCalendar::operator=(AppCalendar&&) noexcept = default;
AppCalendar::~AppCalendar() = default;

int AppCalendar::firstWeekday() const {
  return impl_ && impl_->calendar ? int(impl_->calendar->getFirstDayOfWeek()) : 1;
}

std::optional<platform::foundation::Date> AppCalendar::startOfDay(Date date) const {
  icu::Calendar* calendar_ = impl_ ? impl_->calendar.get() : nullptr;
  const auto ms = udate(date);
  if (!calendar_ || !ms) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  calendar_->setTime(*ms, status);
  // Setting a field only records it; getTime then works the instant out again in the calendar's
  // time zone. Subtracting the elapsed time instead would go wrong on days when the clocks change.
  calendar_->set(UCAL_HOUR_OF_DAY, 0);
  calendar_->set(UCAL_MINUTE, 0);
  calendar_->set(UCAL_SECOND, 0);
  calendar_->set(UCAL_MILLISECOND, 0);
  const UDate start = calendar_->getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  return fromUDate(start);
}

std::optional<platform::foundation::Date> AppCalendar::startOfWeek(Date date) const {
  const auto day = startOfDay(date);
  if (!day) return std::nullopt;
  icu::Calendar* calendar_ = impl_->calendar.get();
  UErrorCode status = U_ZERO_ERROR;
  // Both dereferences are covered by the check above: startOfDay succeeds only with a calendar and
  // returns a date made from ICU's own result.
  calendar_->setTime(*udate(*day), status);
  const int weekday = calendar_->get(UCAL_DAY_OF_WEEK, status);
  if (U_FAILURE(status)) return std::nullopt;
  // Steps back to the first weekday. With Monday first (2), a Wednesday (4) goes back (4 - 2 + 7)
  // % 7 = 2 days and a Sunday (1) goes back 6. Adding 7 keeps the remainder from being negative.
  return addingDays(*day, -((weekday - firstWeekday() + 7) % 7));
}

namespace {

// `date` moved by `amount` of the calendar's `field` (days, weeks), keeping the wall-clock time.
std::optional<platform::foundation::Date> adding(icu::Calendar* calendar, platform::foundation::Date date, UCalendarDateFields field,
                                                 std::int64_t amount) {
  const auto ms = udate(date);
  // ICU takes a 32-bit amount, so a larger one is refused here; the cast below would otherwise
  // change its value.
  if (!calendar || !ms || amount < INT32_MIN || amount > INT32_MAX) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  calendar->setTime(*ms, status);
  // Adding a calendar field rather than a number of seconds is what lands on the same clock time
  // after a day of 23 or 25 hours.
  calendar->add(field, static_cast<int32_t>(amount), status);
  const UDate result = calendar->getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  return fromUDate(result);
}

}  // namespace

std::optional<platform::foundation::Date> AppCalendar::addingDays(Date date, std::int64_t days) const {
  return adding(impl_ ? impl_->calendar.get() : nullptr, date, UCAL_DATE, days);
}

std::optional<platform::foundation::Date> AppCalendar::addingWeeks(Date date, std::int64_t weeks) const {
  return adding(impl_ ? impl_->calendar.get() : nullptr, date, UCAL_WEEK_OF_YEAR, weeks);
}

std::optional<std::int64_t> AppCalendar::days(Date from, Date to) const {
  icu::Calendar* calendar_ = impl_ ? impl_->calendar.get() : nullptr;
  const auto start = udate(from), end = udate(to);
  if (!calendar_ || !start || !end) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  calendar_->setTime(*start, status);
  // Counts by calendar steps, so midnight to midnight a week later is 7 even if a clock change
  // makes it 167 hours. The call also moves the calendar towards the end date, which does no harm
  // as every query sets its own time first.
  const int32_t difference = calendar_->fieldDifference(*end, UCAL_DATE, status);
  if (U_FAILURE(status)) return std::nullopt;
  return difference;
}

std::optional<int> AppCalendar::month(Date date) const {
  icu::Calendar* calendar_ = impl_ ? impl_->calendar.get() : nullptr;
  const auto ms = udate(date);
  if (!calendar_ || !ms) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  calendar_->setTime(*ms, status);
  const int month = calendar_->get(UCAL_MONTH, status);
  if (U_FAILURE(status)) return std::nullopt;
  // ICU numbers months from 0, so January's 0 becomes 1.
  return month + 1;
}

namespace {

// The texts of a symbol list of the locale's date symbols, from `first` on and at most `limit`.
template <class Get>
std::vector<std::string> symbolTexts(const std::string& locale, Get get, int32_t first, int32_t limit) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::DateFormatSymbols symbols(icu::Locale(locale.c_str()), status);
  std::vector<std::string> out;
  if (U_FAILURE(status)) return out;
  int32_t count = 0;
  // The texts belong to symbols and vanish with it, so they are converted to UTF-8 strings before
  // returning. On an ICU error the list is empty, and callers must check its length before
  // indexing.
  const icu::UnicodeString* texts = get(symbols, count);
  for (int32_t i = first; i < count && i < first + limit; ++i) out.push_back(utf8(texts[i]));
  return out;
}

}  // namespace

std::vector<std::string> AppCalendar::shortMonthSymbols() const {
  // At most twelve names are returned, even if ICU's list is longer.
  return symbolTexts(locale_, [](const icu::DateFormatSymbols& s, int32_t& count) { return s.getShortMonths(count); }, 0, 12);
}

// Sunday ends up at index 0 of the result, so a weekday number from firstWeekday needs 1
// subtracted to find its symbol.
std::vector<std::string> AppCalendar::veryShortStandaloneWeekdaySymbols() const {
  // ICU's list starts with an unused entry; Sunday is at 1.
  return symbolTexts(locale_, [](const icu::DateFormatSymbols& s, int32_t& count) {
    return s.getWeekdays(count, icu::DateFormatSymbols::STANDALONE, icu::DateFormatSymbols::NARROW);
  }, 1, 7);
}

}  // namespace kivo::kivo_ui
