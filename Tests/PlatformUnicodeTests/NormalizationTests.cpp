#include <gtest/gtest.h>

#include <string>

#include "Platform/Unicode/Collation.hpp"
#include "Platform/Unicode/Normalization.hpp"

namespace unicode = kivo::platform::unicode;

TEST(Normalization, ComposesCanonicallyEquivalentTextsToTheSameBytesAndOrdersByCodePoint) {
  const std::string composed = "caf\xC3\xA9";     // é as U+00E9
  const std::string decomposed = "cafe\xCC\x81";  // e + U+0301
  EXPECT_EQ(unicode::canonicalComposition(decomposed), composed);
  EXPECT_EQ(unicode::canonicalComposition(composed), composed);
  EXPECT_EQ(unicode::canonicalComposition(""), "");

  const struct {
    std::string a, b;
    bool less;
  } cases[] = {
      {"Zeta", "alpha", true},                                  // capitals first
      {"alpha", "Zeta", false},   {decomposed, "cafz", false},  // é (U+00E9) after z once composed
      {"cafz", decomposed, true}, {composed, decomposed, false},
      {"a", "ab", true},          {"\xE4\xB8\x80", "z", false},  // a CJK ideograph after every ASCII letter
  };
  for (const auto& c : cases) EXPECT_EQ(unicode::codePointLess(c.a, c.b), c.less) << c.a << " < " << c.b;
}

TEST(Collation, IgnoresLetterCaseButNotAccents) {
  EXPECT_EQ(unicode::localizedCaseInsensitiveCompare("Readme", "README"), 0);
  EXPECT_LT(unicode::localizedCaseInsensitiveCompare("apple", "Banana"), 0);
  EXPECT_GT(unicode::localizedCaseInsensitiveCompare("Cherry", "banana"), 0);
  EXPECT_NE(unicode::localizedCaseInsensitiveCompare("resume", "r\xC3\xA9sum\xC3\xA9"), 0);

  EXPECT_TRUE(unicode::localizedCaseInsensitiveContains("Code Review", "REVIEW"));
  EXPECT_TRUE(unicode::localizedCaseInsensitiveContains("\xC3\x84rger", "\xC3\xA4r"));  // Ä / ä
  EXPECT_TRUE(unicode::localizedCaseInsensitiveContains("anything", ""));
  EXPECT_FALSE(unicode::localizedCaseInsensitiveContains("Code", "codes"));
}
