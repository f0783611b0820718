#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Unicode/Graphemes.hpp"

namespace unicode = kivo::platform::unicode;

namespace {

const std::string kThumbsUpMedium = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";  // U+1F44D U+1F3FD
const std::string kFamily =                                              // man ZWJ woman ZWJ girl ZWJ boy
    "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7\xE2\x80\x8D\xF0\x9F\x91\xA6";
const std::string kFlagFrance = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";
const std::string kFlagGermany = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";
const std::string kEAcute = "e\xCC\x81";  // e + U+0301

}  // namespace

TEST(Graphemes, CountsUserPerceivedCharacters) {
  const struct {
    std::string text;
    std::size_t count;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {kThumbsUpMedium, 1},
      {kFamily, 1},
      {kFlagFrance, 1},
      {kFlagFrance + kFlagGermany, 2},
      {kFlagFrance + "\xF0\x9F\x87\xA9", 2},  // a lone regional indicator after a pair
      {kEAcute, 1},
      {"e\xCC\x81\xCC\xA3", 1},  // two combining marks
      {"\r\n", 1},
      {"\n\r", 2},
      {"\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8", 1},  // Hangul jamo L V T
      {"\xED\x95\x9C\xEA\xB5\xAD", 2},              // precomposed Hangul syllables
      {"a\xFF"
       "b",
       3},  // an ill-formed byte is one character
      {"x" + kThumbsUpMedium + kEAcute + kFamily + "y", 5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unicode::graphemeCount(c.text), c.count) << c.text;
  }
}

TEST(Graphemes, PrefixSubstringAndClustersCutAtCharacterBoundaries) {
  const std::string text = "a" + kThumbsUpMedium + kEAcute + kFamily + "z";
  EXPECT_EQ(unicode::graphemeClusters(text), (std::vector<std::string>{"a", kThumbsUpMedium, kEAcute, kFamily, "z"}));
  EXPECT_EQ(unicode::graphemeBoundaries(text), (std::vector<std::size_t>{0, 1, 9, 12, 37, 38}));
  EXPECT_EQ(unicode::graphemeBoundaries(""), std::vector<std::size_t>{0});

  EXPECT_EQ(unicode::graphemePrefix(text, 0), "");
  EXPECT_EQ(unicode::graphemePrefix(text, 2), "a" + kThumbsUpMedium);
  EXPECT_EQ(unicode::graphemePrefix(text, 5), text);
  EXPECT_EQ(unicode::graphemePrefix(text, 99), text);

  EXPECT_EQ(unicode::graphemeSubstring(text, 1, 2), kThumbsUpMedium + kEAcute);
  EXPECT_EQ(unicode::graphemeSubstring(text, 3, 99), kFamily + "z");
  EXPECT_EQ(unicode::graphemeSubstring(text, 4, 0), "");
  EXPECT_EQ(unicode::graphemeSubstring(text, 5, 1), "");
  EXPECT_EQ(unicode::graphemeSubstring(text, 9, 1), "");
  EXPECT_EQ(unicode::graphemeSubstring(text, 0, SIZE_MAX), text);

  // The second flag of three regional indicators is cut as the whole text segments.
  const std::string flags = kFlagFrance + kFlagGermany;
  EXPECT_EQ(unicode::graphemeSubstring(flags, 1, 1), kFlagGermany);

  EXPECT_EQ(unicode::graphemeByteOffset(text, 2), 9u);
  EXPECT_EQ(unicode::graphemeByteOffset(text, 5), text.size());
  EXPECT_EQ(unicode::graphemeByteOffset(text, 50), text.size());
}
