#include <gtest/gtest.h>
#include <unicode/uloc.h>

#include <string>
#include <thread>
#include <utility>

#include "Platform/Unicode/CaseMapping.hpp"
#include "Platform/Unicode/CharacterSets.hpp"
#include "Platform/Unicode/Whitespace.hpp"

namespace unicode = kivo::platform::unicode;

TEST(Whitespace, TrimsTheTwoCharacterSets) {
  const struct {
    std::string input;
    std::string withoutNewlines;  // trimWhitespace
    std::string withNewlines;     // trimWhitespaceAndNewlines
  } cases[] = {
      {"", "", ""},
      {"  a b  ", "a b", "a b"},
      {"\t\na\n\t", "\na\n", "a"},
      {"\xE3\x80\x80"
       "x\xC2\xA0",
       "x", "x"},  // U+3000, U+00A0
      {"\xE2\x80\xA8"
       "x\xC2\x85",
       "\xE2\x80\xA8"
       "x\xC2\x85",
       "x"},                                                      // U+2028, U+0085 are line breaks
      {"\r\n \xE2\x80\x89\xE2\x80\xAF\xE2\x81\x9F", "\r\n", ""},  // thin space, narrow no-break, medium math
      {"\xE2\x80\x8Bx\xEF\xBB\xBF", "\xE2\x80\x8Bx\xEF\xBB\xBF", "\xE2\x80\x8Bx\xEF\xBB\xBF"},  // U+200B, U+FEFF stay
      {" \xCC\x81x", "\xCC\x81x", "\xCC\x81x"},  // a combining mark after a blank stays
      {" \xFF ", "\xFF", "\xFF"},                // ill-formed bytes are kept, never trimmed
      {"\xE3\x80", "\xE3\x80", "\xE3\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unicode::trimWhitespace(c.input), c.withoutNewlines) << c.input;
    EXPECT_EQ(unicode::trimWhitespaceAndNewlines(c.input), c.withNewlines) << c.input;
    EXPECT_EQ(unicode::isWhitespaceAndNewlinesOnly(c.input), c.withNewlines.empty()) << c.input;
  }
}

TEST(Whitespace, ScalarSets) {
  for (char32_t c : {U' ', U'\t', U'\u00A0', U'\u1680', U'\u2000', U'\u200A', U'\u202F', U'\u205F', U'\u3000'}) {
    EXPECT_TRUE(unicode::isWhitespace(c)) << static_cast<unsigned>(c);
    EXPECT_TRUE(unicode::isWhitespaceOrNewline(c)) << static_cast<unsigned>(c);
  }
  for (char32_t c : {U'\n', U'\v', U'\f', U'\r', U'\u0085', U'\u2028', U'\u2029'}) {
    EXPECT_FALSE(unicode::isWhitespace(c)) << static_cast<unsigned>(c);
    EXPECT_TRUE(unicode::isWhitespaceOrNewline(c)) << static_cast<unsigned>(c);
  }
  for (char32_t c : {U'a', U'\0', U'\u200B', U'\uFEFF', U'\u180E', U'\x1C'}) {
    EXPECT_FALSE(unicode::isWhitespace(c)) << static_cast<unsigned>(c);
    EXPECT_FALSE(unicode::isWhitespaceOrNewline(c)) << static_cast<unsigned>(c);
  }
}

TEST(CharacterSets, TrimsEverythingButLettersMarksAndNumbersAtTheEnds) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"#0A84FF", "0A84FF"},
      {"  0A84FF\n", "0A84FF"},
      {"#12 34;", "12 34"},  // what lies between stays
      {"(\xC3\xA9\xE2\x85\xA0)", "\xC3\xA9\xE2\x85\xA0"},  // a letter and a letter number
      {"e\xCC\x81!", "e\xCC\x81"},                             // a combining mark is kept
      {"\xFF" "ab\xE2\x80\x94", "ab"},                          // a stray byte, an em dash
      {"--", ""},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(unicode::trimNonAlphanumerics(input), expected) << input;
  EXPECT_TRUE(unicode::isAlphanumeric(U'\u0663'));   // Arabic-Indic digit three
  EXPECT_FALSE(unicode::isAlphanumeric(U'_'));
  EXPECT_FALSE(unicode::isAlphanumeric(U'\u00A0'));
}

TEST(CaseMapping, FullMappingInTheRootLocale) {
  const struct {
    std::string input;
    std::string lower;
    std::string upper;
  } cases[] = {
      {"Hello, World 42", "hello, world 42", "HELLO, WORLD 42"},
      {"Stra\xC3\x9F"
       "e",
       "stra\xC3\x9F"
       "e",
       "STRASSE"},                            // ß
      {"\xC4\xB0", "i\xCC\x87", "\xC4\xB0"},  // İ lower-cases to i + U+0307
      {"I\xC4\xB1", "i\xC4\xB1", "II"},       // dotless ı upper-cases to I
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82",
       "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3"},         // ΟΔΟΣ: final sigma
      {"\xEF\xAC\x81", "\xEF\xAC\x81", "FI"},       // ﬁ ligature
      {"a\xFF", "a\xEF\xBF\xBD", "A\xEF\xBF\xBD"},  // ill-formed input comes out repaired
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unicode::lowercased(c.input), c.lower) << c.input;
    EXPECT_EQ(unicode::uppercased(c.input), c.upper) << c.input;
  }
}

TEST(CaseMapping, ASCIILowercasingTouchesOnlyTheLettersAToZ) {
  EXPECT_EQ(unicode::lowercasedASCII("HTTPS://Example.COM/Model.SafeTensors"), "https://example.com/model.safetensors");
  // Other bytes stay, even where full mapping would change them or the text is ill-formed.
  EXPECT_EQ(unicode::lowercasedASCII("\xC3\x89I@[`{\xFF"), "\xC3\x89i@[`{\xFF");
}

TEST(CaseMapping, FoldingIgnoresCaseAndDiacritics) {
  const struct {
    std::string a, b;
    bool same;
  } cases[] = {
      {"Z\u00FCrich", "ZURICH", true},        // precomposed ü
      {"Zu\u0308rich", "z\u00FCrich", true},  // decomposed against precomposed
      {"Stra\u00DFe", "STRASSE", true},       // full folding
      {"Cr\u00E8me Br\u00FBl\u00E9e", "creme brulee", true},
      {"Zurich", "Zuerich", false},
      {"\u00D8re", "ore", false},  // a letter of its own, not a mark
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unicode::foldingCaseAndDiacritics(c.a) == unicode::foldingCaseAndDiacritics(c.b), c.same)
        << c.a << " / " << c.b;
  }
}

TEST(CaseMapping, IgnoresTheProcessLocale) {
  const std::string saved = uloc_getDefault();
  UErrorCode status = U_ZERO_ERROR;
  uloc_setDefault("tr_TR", &status);
  ASSERT_TRUE(U_SUCCESS(status));
  // A fresh thread sets its case mapping up under the Turkish default.
  std::string lower, upper;
  std::thread([&] {
    lower = unicode::lowercased("\xC3\x89I");
    upper = unicode::uppercased("\xC3\xA9i");
  }).join();
  EXPECT_EQ(lower, "\xC3\xA9i");  // not the Turkish dotless ı
  EXPECT_EQ(upper, "\xC3\x89I");  // not İ
  uloc_setDefault(saved.c_str(), &status);
}
