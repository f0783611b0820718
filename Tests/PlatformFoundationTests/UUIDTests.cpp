#include <gtest/gtest.h>

#include <set>
#include <string>
#include <unordered_set>

#include "Platform/Foundation/UUID.hpp"

using kivo::platform::foundation::UUID;

TEST(UUID, ParsesEitherCaseAndWritesTheUpperCaseForm) {
  const struct {
    const char* text;
    const char* uuidString;
    const char* lowercaseHex;
  } cases[] = {
      {"e621e1f8-c36c-495a-93fc-0c247a3e6e5f", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
       "e621e1f8c36c495a93fc0c247a3e6e5f"},
      {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
       "e621e1f8c36c495a93fc0c247a3e6e5f"},
      {"00000000-0000-0000-0000-000000000000", "00000000-0000-0000-0000-000000000000",
       "00000000000000000000000000000000"},
      {"fFfFfFfF-FfFf-fFfF-FFFF-ffffffffffff", "FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF",
       "ffffffffffffffffffffffffffffffff"},
  };
  for (const auto& c : cases) {
    const auto id = UUID::parse(c.text);
    ASSERT_TRUE(id.has_value()) << c.text;
    EXPECT_EQ(id->uuidString(), c.uuidString);
    EXPECT_EQ(id->lowercaseHex(), c.lowercaseHex);
    EXPECT_EQ(UUID::parse(id->uuidString()), id);
  }
  EXPECT_EQ(std::to_integer<int>(UUID::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f")->bytes()[0]), 0xE6);
  EXPECT_EQ(UUID(), UUID::parse("00000000-0000-0000-0000-000000000000"));
}

TEST(UUID, RejectsEveryOtherForm) {
  for (const char* text : {
           "",
           "e621e1f8c36c495a93fc0c247a3e6e5f",        // no hyphens
           "{e621e1f8-c36c-495a-93fc-0c247a3e6e5f}",  // braces
           " e621e1f8-c36c-495a-93fc-0c247a3e6e5f",   // leading blank
           "e621e1f8-c36c-495a-93fc-0c247a3e6e5f ",   // trailing blank
           "e621e1f8-c36c-495a-93fc-0c247a3e6e5",     // one digit short
           "e621e1f8-c36c-495a-93fc-0c247a3e6e5fa",   // one digit long
           "e621e1f-8c36c-495a-93fc-0c247a3e6e5f",    // hyphen out of place
           "e621e1f8-c36c-495a-93fc+0c247a3e6e5f",    // another separator
           "g621e1f8-c36c-495a-93fc-0c247a3e6e5f",    // not hexadecimal
           "e621e1f8-c36c-495a-93fc-0c247a3e6e5\xC3\xA9",
       }) {
    EXPECT_FALSE(UUID::parse(text).has_value()) << text;
  }
}

TEST(UUID, TakesEachCharacterOnlyWhereItsPlaceAllowsIt) {
  // Every byte value at every place of a valid text: read where the place takes it (a hyphen at
  // 8, 13, 18 and 23, a hexadecimal digit of either case elsewhere), as the digit it is.
  const std::string valid = "e621e1f8-c36c-495a-93fc-0c247a3e6e5f";
  for (std::size_t place = 0; place < valid.size(); ++place) {
    const bool hyphenPlace = place == 8 || place == 13 || place == 18 || place == 23;
    for (int value = 0; value < 256; ++value) {
      const char c = static_cast<char>(value);
      const bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
      std::string text = valid;
      text[place] = c;
      const auto id = UUID::parse(text);
      if (hyphenPlace ? c != '-' : !digit) {
        EXPECT_FALSE(id.has_value()) << "place " << place << ", byte " << value;
        continue;
      }
      ASSERT_TRUE(id.has_value()) << "place " << place << ", byte " << value;
      std::string hex;
      for (const char kept : text) {
        if (kept != '-') hex += static_cast<char>(kept >= 'A' && kept <= 'F' ? kept - 'A' + 'a' : kept);
      }
      EXPECT_EQ(id->lowercaseHex(), hex) << "place " << place << ", byte " << value;
    }
  }
}

TEST(UUID, RandomIsVersion4WithTheStandardVariantAndUnique) {
  std::unordered_set<UUID> seen;
  for (int i = 0; i < 64; ++i) {
    const UUID id = UUID::random();
    const std::string text = id.uuidString();
    EXPECT_EQ(text[14], '4') << text;
    EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos) << text;
    EXPECT_TRUE(seen.insert(id).second) << text;
  }
}

TEST(UUID, OrdersLikeItsText) {
  std::set<UUID> ids;
  std::set<std::string> texts;
  for (int i = 0; i < 32; ++i) {
    const UUID id = UUID::random();
    ids.insert(id);
    texts.insert(id.uuidString());
  }
  auto text = texts.begin();
  for (const UUID& id : ids) EXPECT_EQ(id.uuidString(), *text++);
}
