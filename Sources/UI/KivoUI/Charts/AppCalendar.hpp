#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Date.hpp"

namespace kivo::kivo_ui {

// The locale's calendar in a time zone, through ICU: day and week starts, calendar arithmetic,
// month numbers and the locale's month and weekday symbols. The heat map lays its weeks out with
// it. Every step may fail (a date that is not finite, or one the calendar cannot reach) and then
// answers nothing. A value: copies are independent. One thread at a time per value.
class AppCalendar {
 public:
  // The user's: the LC_TIME locale, the process's time zone (TZ, else /etc/localtime) and the
  // locale's first weekday.
  static AppCalendar current();
  // `localeIdentifier` as ICU reads it ("en_US", "de_DE"); `timeZone` an Olson name, empty for the
  // process's zone; `firstWeekday` 1 (Sunday) to 7 (Saturday), else the locale's.
  explicit AppCalendar(const std::string& localeIdentifier, const std::string& timeZone = {},
                       std::optional<int> firstWeekday = std::nullopt);
  AppCalendar(const AppCalendar& other);
  AppCalendar& operator=(const AppCalendar& other);
  AppCalendar(AppCalendar&&) noexcept;
  AppCalendar& operator=(AppCalendar&&) noexcept;
  ~AppCalendar();

  const std::string& localeIdentifier() const { return locale_; }
  // 1 = Sunday … 7 = Saturday.
  int firstWeekday() const;

  using Date = platform::foundation::Date;
  // The first instant of the day that holds `date`.
  std::optional<Date> startOfDay(Date date) const;
  // The first instant of the week (beginning on the first weekday) that holds `date`.
  std::optional<Date> startOfWeek(Date date) const;
  std::optional<Date> addingDays(Date date, std::int64_t days) const;
  std::optional<Date> addingWeeks(Date date, std::int64_t weeks) const;
  // Whole calendar days from `from` to `to` (negative when `to` is earlier).
  std::optional<std::int64_t> days(Date from, Date to) const;
  // The month number, 1 … 12 in the Gregorian calendar.
  std::optional<int> month(Date date) const;
  // "Jan" … "Dec" in English; "S", "M", "T", … starting with Sunday in English.
  std::vector<std::string> shortMonthSymbols() const;
  std::vector<std::string> veryShortStandaloneWeekdaySymbols() const;

 private:
  struct Impl;
  std::string locale_;
  std::unique_ptr<Impl> impl_;  // ICU's calendar, used as scratch by the const steps
};

}  // namespace kivo::kivo_ui
