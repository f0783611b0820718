#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Platform/Unicode/UTF8.hpp"

namespace unicode = kivo::platform::unicode;

namespace {

const std::string kFFFD = "\xEF\xBF\xBD";

}  // namespace

TEST(UTF8, RepairsEachMaximalIllFormedSubsequence) {
  const struct {
    std::string input;
    std::string repaired;
  } cases[] = {
      {"", ""},
      {"plain \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "plain \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      // The standard's example: a F1 80 80 E1 80 C2 62 80 63 80 BF 64.
      {"a\xF1\x80\x80\xE1\x80\xC2"
       "b\x80"
       "c\x80\xBF"
       "d",
       "a" + kFFFD + kFFFD + kFFFD + "b" + kFFFD + "c" + kFFFD + kFFFD + "d"},
      {"\xC0\xAF", kFFFD + kFFFD},                          // overlong
      {"\xE0\x80\xAF", kFFFD + kFFFD + kFFFD},              // overlong three-byte
      {"\xED\xA0\x80", kFFFD + kFFFD + kFFFD},              // surrogate
      {"\xF4\x90\x80\x80", kFFFD + kFFFD + kFFFD + kFFFD},  // above U+10FFFF
      {"\xF5\xFF", kFFFD + kFFFD},
      {"x\xF0\x9F\x98", "x" + kFFFD},  // cut at the end
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      // Past runs of eight and more ASCII bytes, at every position of a word.
      {"eight ascii \xC3\xA9 then more ascii", "eight ascii \xC3\xA9 then more ascii"},
      {"0123456789abcdef\xE9", "0123456789abcdef" + kFFFD},
      {"0123456\xE2\x82\xAC"
       "789abcdefg\x80",
       "0123456\xE2\x82\xAC"
       "789abcdefg" +
           kFFFD},
      {"01234567\xF0\x9F\x98", "01234567" + kFFFD},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unicode::repairUTF8(c.input), c.repaired) << c.input;
    EXPECT_EQ(unicode::isValidUTF8(c.input), c.input == c.repaired) << c.input;
    EXPECT_TRUE(unicode::isValidUTF8(unicode::repairUTF8(c.input)));
  }
}

TEST(UTF8, UTF16LengthsAndOffsets) {
  const struct {
    std::string text;
    std::size_t units;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"\xC3\xA9", 1},                          // é
      {"\xE3\x80\x80", 1},                      // U+3000
      {"\xF0\x9F\x98\x80", 2},                  // U+1F600
      {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 4},  // thumbs up with a skin tone
      {"\xF4\x8F\xBF\xBF", 2},                  // U+10FFFF
      {"\xFF", 1},                              // ill-formed: one U+FFFD
      {"\xF0\x9F\x98", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(unicode::utf16Length(c.text), c.units) << c.text;

  const std::string text =
      "a\xF0\x9F\x98\x80"
      "b\xC3\xA9";  // a 😀 b é: bytes 0 1 5 6 8, units 0 1 3 4 5
  const std::pair<std::size_t, std::size_t> pairs[] = {{0, 0}, {1, 1}, {5, 3}, {6, 4}, {8, 5}};
  for (const auto& [byte, unit] : pairs) {
    EXPECT_EQ(unicode::utf16OffsetForUTF8Offset(text, byte), unit) << byte;
    EXPECT_EQ(unicode::utf8OffsetForUTF16Offset(text, unit), byte) << unit;
  }
  for (std::size_t inside : {2u, 3u, 4u, 7u, 9u}) {
    EXPECT_EQ(unicode::utf16OffsetForUTF8Offset(text, inside), std::nullopt) << inside;
  }
  EXPECT_EQ(unicode::utf8OffsetForUTF16Offset(text, 2), std::nullopt);  // between the surrogate halves
  EXPECT_EQ(unicode::utf8OffsetForUTF16Offset(text, 6), std::nullopt);
}

TEST(UTF8, TruncationNeverSplitsASequence) {
  const std::string text = "a\xC3\xA9\xF0\x9F\x98\x80z";  // a é 😀 z: boundaries 0 1 3 7 8
  const std::size_t expected[] = {0, 1, 1, 3, 3, 3, 3, 7, 8, 8};
  for (std::size_t max = 0; max < std::size(expected); ++max) {
    EXPECT_EQ(unicode::truncateUTF8(text, max), text.substr(0, expected[max])) << max;
  }
  // Stray continuation bytes are sequences of their own and may be cut between.
  EXPECT_EQ(unicode::truncateUTF8("a\x80\x80\x80\x80\x80", 4), "a\x80\x80\x80");
  EXPECT_EQ(unicode::truncateUTF8("\xC3\xA9\x80\x80", 3), "\xC3\xA9\x80");
  EXPECT_EQ(unicode::truncateUTF8("\xE0\x80\x80", 1), "\xE0");  // E0 80 is not a valid start
}
