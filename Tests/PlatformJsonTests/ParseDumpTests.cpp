#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

#include "Platform/Json/Json.hpp"

namespace json = kivo::platform::json;
using json::Json;
using json::JsonError;
using json::OrderedJson;

namespace {

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

JsonError::Kind parseFailure(std::string_view text, const json::ParseLimits& limits = {}) {
  try {
    json::parse(text, limits);
  } catch (const JsonError& error) {
    return error.kind();
  }
  ADD_FAILURE() << "parsed: " << text.substr(0, 40);
  return JsonError::Kind::invalidValue;
}

}  // namespace

TEST(JsonParse, ReadsValuesAndReportsSyntaxErrorsWithoutLibraryTags) {
  EXPECT_EQ(json::parse(R"( {"a": [1, 2.5, "x", null, true]} )"), Json({{"a", {1, 2.5, "x", nullptr, true}}}));
  EXPECT_EQ(json::parse("\"text\""), Json("text"));
  EXPECT_TRUE(json::parse("12").is_number_integer());
  EXPECT_TRUE(json::parse("12.0").is_number_float());

  for (const char* text : {"", "{", "{\"a\":}", "[1,]", "{} {}", "tru", "\"a\xFF\"", "1e400", "{'a':1}"}) {
    try {
      json::parse(text);
      ADD_FAILURE() << "parsed: " << text;
    } catch (const JsonError& error) {
      EXPECT_EQ(error.kind(), JsonError::Kind::syntax) << text;
      EXPECT_EQ(std::string(error.what()).find("[json.exception"), std::string::npos) << error.what();
    }
    EXPECT_FALSE(json::tryParse(text).has_value()) << text;
  }
}

TEST(JsonParse, RefusesNestingBeyondTheLimitCleanly) {
  EXPECT_NO_THROW(json::parse(nested(512)));
  EXPECT_EQ(parseFailure(nested(513)), JsonError::Kind::depthLimitExceeded);
  EXPECT_EQ(parseFailure(std::string(1'000'000, '[')), JsonError::Kind::depthLimitExceeded);
  EXPECT_EQ(parseFailure(std::string(100'000, '{') + "\"a\":1"), JsonError::Kind::depthLimitExceeded);
  EXPECT_EQ(parseFailure(nested(4), {.maxDepth = 3}), JsonError::Kind::depthLimitExceeded);
  EXPECT_NO_THROW(json::parse(nested(3), {.maxDepth = 3}));
  // Brackets inside strings, escaped quotes included, are not nesting.
  const std::string brackets = "[\"" + std::string(2000, '[') + "\\\"" + std::string(2000, '{') + "\"]";
  EXPECT_EQ(json::parse(brackets)[0].get<std::string>().size(), 4001u);
  // Siblings do not add up.
  std::string wide = "[";
  for (int i = 0; i < 1000; ++i) wide += nested(500) + ",";
  wide += "1]";
  EXPECT_EQ(json::parse(wide).size(), 1001u);
}

TEST(JsonDump, CompactPrettySortedAndInsertionOrder) {
  const Json sorted = json::parse(R"({"b":1,"a":{"d":[1,2],"c":"x"}})");
  EXPECT_EQ(json::dump(sorted), R"({"a":{"c":"x","d":[1,2]},"b":1})");
  EXPECT_EQ(json::dump(sorted, {.prettyPrinted = true}),
            "{\n  \"a\": {\n    \"c\": \"x\",\n    \"d\": [\n      1,\n      2\n    ]\n  },\n  \"b\": 1\n}");

  const OrderedJson ordered = json::parseOrdered(R"({"b":1,"a":{"d":[1,2],"c":"x"}})");
  EXPECT_EQ(json::dump(ordered), R"({"b":1,"a":{"d":[1,2],"c":"x"}})");
  EXPECT_EQ(json::dump(ordered, {.sortedKeys = true}), R"({"a":{"c":"x","d":[1,2]},"b":1})");
}

TEST(JsonDump, ReplacesInvalidUTF8InsteadOfFailing) {
  const struct {
    std::string input;
    std::string written;
  } cases[] = {
      {"ok \xC3\xA9", "\"ok \xC3\xA9\""},
      {"a\xFF"
       "b",
       "\"a\xEF\xBF\xBD"
       "b\""},
      {"\xE2\x82", "\"\xEF\xBF\xBD\""},                              // cut sequence: one U+FFFD
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // surrogate: three
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // overlong: two
      {"x\xF0\x9F\x98"
       "y",
       "\"x\xEF\xBF\xBD"
       "y\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::dump(Json(c.input)), c.written);
    EXPECT_EQ(json::dump(Json({{c.input, 1}})), "{" + c.written + ":1}") << "as a key";
  }
}

TEST(JsonDump, EscapesSlashesOnRequest) {
  const Json value = {{"path/key", "/usr/local/bin"}, {"n", 1.5}};
  EXPECT_EQ(json::dump(value), R"({"n":1.5,"path/key":"/usr/local/bin"})");
  EXPECT_EQ(json::dump(value, {.escapeSlashes = true}), R"({"n":1.5,"path\/key":"\/usr\/local\/bin"})");
  EXPECT_EQ(json::parse(json::dump(value, {.escapeSlashes = true})), value);
}

TEST(JsonDump, RefusesNonFiniteNumbers) {
  for (const double number :
       {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    const Json value = {{"list", {1, {{"deep", number}}}}};
    try {
      json::dump(value);
      ADD_FAILURE() << "wrote " << number;
    } catch (const JsonError& error) {
      EXPECT_EQ(error.kind(), JsonError::Kind::nonFiniteNumber);
    }
    EXPECT_FALSE(json::tryDump(value).has_value());
    EXPECT_FALSE(json::tryDump(OrderedJson(value)).has_value());
  }
}

TEST(JsonDump, NumbersRoundTripExactly) {
  EXPECT_EQ(json::dump(Json::array({3, -7, 18446744073709551615ULL, 0.1, 2.0, 1e20, 5e-324})),
            "[3,-7,18446744073709551615,0.1,2.0,1e+20,5e-324]");
  for (const double number : {0.1, 1.0 / 3.0, 5e-324, DBL_MIN, DBL_MAX, -0.0, 794357123.456789, 762505200.0000001,
                              std::nextafter(1.0, 2.0), -978307200.5, 1e-300}) {
    const Json back = json::parse(json::dump(Json(number)));
    ASSERT_TRUE(back.is_number_float()) << number;
    const double read = back.get<double>();
    EXPECT_EQ(read, number);
    EXPECT_EQ(std::signbit(read), std::signbit(number));
  }
}
