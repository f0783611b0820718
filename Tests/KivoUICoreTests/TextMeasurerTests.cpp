// The fixed text metrics that headless layout and the tests measure with: half a size per
// character, a whole one for East Asian wide characters and emoji, whatever their UTF-8 length.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "KivoUICore/TextMeasurer.hpp"

namespace kivo::ui_core {
namespace {

TEST(FixedMetricsTextMeasurer, WidthsFollowTheCharactersAndTheirWrapping) {
  struct Case {
    std::string text;
    std::optional<double> maxWidth;
    Size size;
  };
  // Size 20: a narrow character is 10 wide, a wide one 20, a line 24 high.
  const Case cases[] = {
      {"abc", std::nullopt, {30, 24}},
      {"\xc3\xa9t\xc3\xa9", std::nullopt, {30, 24}},            // two-byte Latin letters are narrow
      {"\xe4\xb8\xad\xe6\x96\x87", std::nullopt, {40, 24}},      // CJK: wide
      {"a\xf0\x9f\x98\x80" "b", std::nullopt, {40, 24}},          // an emoji between letters: wide
      {"\xea\xb0\x80", std::nullopt, {20, 24}},                  // Hangul: wide
      {"\xd9\x85\xd8\xb1", std::nullopt, {20, 24}},              // Arabic: narrow
      {"a\xff" "b", std::nullopt, {30, 24}},                     // a malformed byte is one character
      {"ab cd", 30.0, {20, 48}},                                 // wraps at the space
      {"a\nbcd", std::nullopt, {30, 48}},
      {"abcdef", 35.0, {30, 48}},                                // a long word breaks inside
  };
  const FixedMetricsTextMeasurer measurer;
  for (const auto& c : cases) {
    TextSpec spec{c.text};
    spec.font = Font::system(20, FontWeight::regular);
    const auto metrics = measurer.measure(spec, c.maxWidth);
    EXPECT_EQ(metrics.size, c.size) << c.text << " at " << c.maxWidth.value_or(-1);
  }
}

}  // namespace
}  // namespace kivo::ui_core
