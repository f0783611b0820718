/*
 * Checks which locale is taken from the process environment for dates and for numbers, and how
 * both are then written out. The environment cases run in blocks of their own, each bounded by the
 * lifetime of a ScopedEnvironment, because the variables are shared by the whole process. The
 * formatting cases pass locale and time zone explicitly, so they do not hang on the machine's
 * settings.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "Platform/Unicode/LocaleFormatting.hpp"

namespace kivo::platform::unicode {
namespace {

// Sets the variables for the test and restores them after it.
struct ScopedEnvironment {
  explicit ScopedEnvironment(std::initializer_list<std::pair<const char*, const char*>> values) {
    // Clearing the four variables first lets a case see just what it lists; an LC_ALL left over
    // from the shell would win over LC_TIME and LC_NUMERIC.
    for (const char* name : {"LC_ALL", "LC_TIME", "LC_NUMERIC", "LANG"}) {
      const char* old = std::getenv(name);
      // The value is copied before unsetenv, since the pointer from getenv may not outlive a
      // change to the environment; nullopt marks a variable that was not set, as opposed to an
      // empty one.
      saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      unsetenv(name);
    }
    for (const auto& [name, value] : values) setenv(name, value, 1);
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved) {
      if (value) {
        setenv(name, value->c_str(), 1);
      } else {
        unsetenv(name);
      }
    }
  }
  std::vector<std::pair<const char*, std::optional<std::string>>> saved;
};

TEST(LocaleFormatting, EachCategoryReadsItsOwnVariable) {
  {
    ScopedEnvironment env({{"LANG", "fr_FR.UTF-8"}, {"LC_TIME", "de_DE.UTF-8"}, {"LC_NUMERIC", "hi_IN@latn"}});
    EXPECT_EQ(environmentLocale(LocaleCategory::time), "de_DE");
    EXPECT_EQ(environmentLocale(LocaleCategory::numeric), "hi_IN");
  }
  {
    ScopedEnvironment env({{"LANG", "fr_FR.UTF-8"}, {"LC_TIME", "de_DE.UTF-8"}, {"LC_ALL", "ja_JP.UTF-8"}});
    EXPECT_EQ(environmentLocale(LocaleCategory::time), "ja_JP");
    EXPECT_EQ(environmentLocale(LocaleCategory::numeric), "ja_JP");
  }
  {
    ScopedEnvironment env({{"LANG", "C.UTF-8"}});
    EXPECT_EQ(environmentLocale(LocaleCategory::time), "en_US");
  }
  {
    ScopedEnvironment env({{"LC_NUMERIC", "de_DE.UTF-8"}});
    EXPECT_EQ(numberText(1234567.891), "1.234.567,89");
    // The magnitude is 2^53 + 1, which a double cannot hold, so the final 3 survives only if the
    // integer is not converted to one.
    EXPECT_EQ(integerText(-9007199254740993), "-9.007.199.254.740.993");
  }
}

TEST(LocaleFormatting, NumbersAndDatesInTheirLocale) {
  struct NumberCase {
    double value;
    const char* locale;
    int digits;
    std::string text;
  };
  // digits is an upper limit, not a fixed count: 1234.5 with 2 stays "1,234.5", while 1234.567
  // with 1 is rounded to end in 234,6.
  const NumberCase numbers[] = {
      {1234.5, "en_US", 2, "1,234.5"}, {1234.5, "de_DE", 2, "1.234,5"}, {1234.567, "fr_FR", 1, "1\u202F234,6"},
      {0.125, "en_US", 0, "0"},        {std::nan(""), "en_US", 2, "NaN"}, {-INFINITY, "en_US", 2, "-∞"},
  };
  for (const auto& c : numbers) EXPECT_EQ(numberText(c.value, c.locale, c.digits), c.text) << c.locale;

  // 2026-03-04 05:06:07 UTC.
  const auto moment = std::chrono::system_clock::time_point(std::chrono::seconds(1772600767));
  EXPECT_EQ(dateText(moment, DateTextStyle::medium, DateTextStyle::none, "en_US", "UTC"), "Mar 4, 2026");
  EXPECT_EQ(dateText(moment, DateTextStyle::shortStyle, DateTextStyle::none, "de_DE", "UTC"), "04.03.26");
  EXPECT_EQ(dateText(moment, DateTextStyle::longStyle, DateTextStyle::none, "ja_JP", "UTC"), "2026年3月4日");
  EXPECT_EQ(dateText(moment, DateTextStyle::none, DateTextStyle::shortStyle, "de_DE", "Europe/Berlin"), "06:06");
  EXPECT_EQ(dateText(moment, DateTextStyle::none, DateTextStyle::none, "en_US", "UTC"), "");
}

}  // namespace
}  // namespace kivo::platform::unicode
