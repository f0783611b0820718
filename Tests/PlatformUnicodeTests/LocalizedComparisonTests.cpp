// Case-insensitive ordering and search of names.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Platform/Unicode/LocalizedComparison.hpp"

using kivo::platform::unicode::localizedCaseInsensitiveCompare;
using kivo::platform::unicode::localizedCaseInsensitiveContains;

TEST(LocalizedComparisonTest, OrderIgnoresLetterCaseOnly) {
  EXPECT_LT(localizedCaseInsensitiveCompare("alpha", "Beta"), 0);
  EXPECT_GT(localizedCaseInsensitiveCompare("beta", "Alpha"), 0);
  EXPECT_EQ(localizedCaseInsensitiveCompare("DeepSeek", "deepseek"), 0);
  EXPECT_NE(localizedCaseInsensitiveCompare("resume", "résumé"), 0);

  std::vector<std::string> names{"zeta", "Anthropic", "deepseek", "Beta", "alpha"};
  std::stable_sort(names.begin(), names.end(),
                   [](const auto& a, const auto& b) { return localizedCaseInsensitiveCompare(a, b) < 0; });
  EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Anthropic", "Beta", "deepseek", "zeta"}));
}

TEST(LocalizedComparisonTest, SearchFoldsCaseOfBothSides) {
  EXPECT_TRUE(localizedCaseInsensitiveContains("DeepSeek Chat", "SEEK"));
  EXPECT_TRUE(localizedCaseInsensitiveContains("Straße", "STRASSE"));
  EXPECT_TRUE(localizedCaseInsensitiveContains("anything", ""));
  EXPECT_FALSE(localizedCaseInsensitiveContains("Zürich", "zurich"));
  EXPECT_FALSE(localizedCaseInsensitiveContains("", "a"));
}
