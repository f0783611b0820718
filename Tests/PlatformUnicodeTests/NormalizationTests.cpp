#include <gtest/gtest.h>

#include <string>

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
  for (const auto& c : cases) {
    EXPECT_EQ(unicode::canonicalComposition(c.a) < unicode::canonicalComposition(c.b), c.less) << c.a << " < " << c.b;
  }
}
