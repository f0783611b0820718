#pragma once

#include <memory>
#include <string>

#include "Platform/Foundation/Date.hpp"

namespace kivo::kivo_ui {

// A date formatter of the charts: a fixed pattern ("M/d") or a date and a time style, in a locale
// and a time zone. Making one is costly, so the charts share one of each kind per process. ICU's
// formatters are not safe to share between threads; format() takes a lock, so any thread may call it.
class ChartDateFormat {
 public:
  enum class Style { none, shortStyle, medium, longStyle };

  // `localeIdentifier` empty: the user's LC_TIME locale; `timeZone` empty: the process's zone.
  static ChartDateFormat pattern(const std::string& pattern, const std::string& localeIdentifier = {},
                                 const std::string& timeZone = {});
  static ChartDateFormat styles(Style date, Style time, const std::string& localeIdentifier = {},
                                const std::string& timeZone = {});

  // The date's text; empty for a date that is not finite.
  std::string format(platform::foundation::Date date) const;

  // The shared formatters, each made on first use in the user's locale and zone:
  //   month and day, "M/d" (7 March reads 3/7): the line chart's ticks and its corner labels;
  //   medium date and short time: the line chart's hover read-out;
  //   long date, no time: the heat map's cell descriptions.
  static const ChartDateFormat& monthDay();
  static const ChartDateFormat& readout();
  static const ChartDateFormat& longDate();

 private:
  struct Impl;
  explicit ChartDateFormat(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<Impl> impl_;
};

}  // namespace kivo::kivo_ui
