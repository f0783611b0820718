#include <gtest/gtest.h>

#include "Platform/Unicode/Formatting.hpp"

namespace kivo::platform::unicode {
namespace {

TEST(FileSizeText, UsesDecimalUnitsWithMoreDecimalsForLargerUnits) {
  const struct {
    std::int64_t bytes;
    const char* locale;
    std::string text;
  } cases[] = {
      {1, "en_US", "1 byte"},
      {999, "en_US", "999 bytes"},
      {1000, "en_US", "1 kB"},
      {1499, "", "1 kB"},
      {1'250'000, "en_US", "1.3 MB"},
      {3'456'000'000, "en_US", "3.46 GB"},
      {1'250'000, "zh_CN", "1.3 MB"},
      {0, "zh_CN", "0字节"},
      {5'000'000'000'000'000, "en_US", "5,000 TB"},
  };
  for (const auto& c : cases) EXPECT_EQ(fileSizeText(c.bytes, c.locale), c.text) << c.bytes << " " << c.locale;
}

TEST(RelativeDateText, NamesTheLargestWholeUnitInTheLocalesWords) {
  const auto now = std::chrono::system_clock::now();
  using std::chrono::hours;
  using std::chrono::minutes;
  const struct {
    std::chrono::system_clock::duration offset;
    const char* locale;
    RelativeDateStyle style;
    std::string text;
  } cases[] = {
      {-hours(2) - minutes(59), "en_US", RelativeDateStyle::full, "2 hours ago"},
      {-minutes(1), "en_US", RelativeDateStyle::full, "1 minute ago"},
      {hours(24 * 3), "en_US", RelativeDateStyle::full, "in 3 days"},
      {-hours(24 * 400), "", RelativeDateStyle::full, "1 year ago"},
      {-hours(2), "en_US", RelativeDateStyle::abbreviated, "2 hr. ago"},
      {-hours(2), "zh_CN", RelativeDateStyle::full, "2小时前"},
  };
  for (const auto& c : cases) EXPECT_EQ(relativeDateText(now + c.offset, now, c.locale, c.style), c.text) << c.text;
}

}  // namespace
}  // namespace kivo::platform::unicode
