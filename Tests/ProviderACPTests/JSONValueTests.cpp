#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <unordered_map>

#include "WireTestSupport.hpp"

namespace kivo::provider_acp {
namespace {

using Kind = JSONValue::Kind;

TEST(JSONValueTest, ReadsEachKindInTheFixedOrder) {
  const struct {
    const char* text;
    Kind kind;
  } cases[] = {
      {"null", Kind::null},
      {"true", Kind::boolean},
      {"7", Kind::integer},
      {"-9223372036854775808", Kind::integer},
      {"9223372036854775807", Kind::integer},
      {"9223372036854775808", Kind::unsignedInteger},  // one past the signed range
      {"18446744073709551615", Kind::unsignedInteger},
      {"18446744073709551616", Kind::number},  // one past the unsigned range
      {"1.5", Kind::number},
      {"\"1\"", Kind::string},
      {"[1,\"a\"]", Kind::array},
      {"{\"a\":1}", Kind::object},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JSONValue::parse(c.text).kind(), c.kind) << c.text;
  }
  EXPECT_EQ(JSONValue::parse("true"), JSONValue::boolean(true));
  EXPECT_EQ(JSONValue::parse("[1,{\"b\":null}]"),
            JSONValue::array({JSONValue::integer(1), JSONValue::object({{"b", JSONValue::null()}})}));
}

TEST(JSONValueTest, IntegersStayIntegersWhenWrittenBack) {
  for (const char* text :
       {"7", "-9223372036854775808", "9223372036854775807", "9223372036854775808", "18446744073709551615"}) {
    EXPECT_EQ(JSONValue::parse(text).dump(), text);
    EXPECT_EQ(JSONValue::parse(text).scalarText(), text);
  }
  // One value, one form: a small unsigned value is the signed integer.
  EXPECT_EQ(JSONValue::unsignedInteger(7), JSONValue::integer(7));
  EXPECT_EQ(JSONValue::unsignedInteger(7).kind(), Kind::integer);
  EXPECT_NE(JSONValue::parse("9223372036854775808"), JSONValue::number(9223372036854775808.0));
  EXPECT_EQ(JSONValue::number(7).dump(), "7.0");
  EXPECT_EQ(JSONValue::parse("{\"id\":7,\"x\":[1.5,true,null,\"s\"]}").dump(),
            "{\"id\":7,\"x\":[1.5,true,null,\"s\"]}");
}

TEST(JSONValueTest, EqualityAndHashFollowTheValue) {
  const auto a = JSONValue::parse("{\"x\":1,\"y\":[true,\"s\"]}");
  const auto b = JSONValue::parse("{\"y\":[true,\"s\"],\"x\":1}");
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hashValue(), b.hashValue());

  EXPECT_NE(JSONValue::integer(1), JSONValue::number(1.0));
  EXPECT_NE(JSONValue::parse("[1,2]"), JSONValue::parse("[2,1]"));
  EXPECT_NE(JSONValue::string("1"), JSONValue::integer(1));
  EXPECT_EQ(JSONValue::number(0.0), JSONValue::number(-0.0));
  EXPECT_EQ(JSONValue::number(0.0).hashValue(), JSONValue::number(-0.0).hashValue());
  const auto nan = JSONValue::number(std::numeric_limits<double>::quiet_NaN());
  EXPECT_NE(nan, nan);

  std::unordered_map<JSONValue, int> byID{{JSONValue::integer(1000), 1}, {JSONValue::string("1000"), 2}};
  EXPECT_EQ(byID.at(JSONValue::parse("1000")), 1);
  EXPECT_EQ(byID.at(JSONValue::parse("\"1000\"")), 2);
}

TEST(JSONValueTest, ScalarText) {
  EXPECT_EQ(JSONValue::string("a b").scalarText(), "a b");
  EXPECT_EQ(JSONValue::integer(-42).scalarText(), "-42");
  EXPECT_EQ(JSONValue::number(2.5).scalarText(), "2.5");
  EXPECT_EQ(JSONValue::boolean(true).scalarText(), std::nullopt);
  EXPECT_EQ(JSONValue::null().scalarText(), std::nullopt);
  EXPECT_EQ(JSONValue::object().scalarText(), std::nullopt);
}

TEST(JSONValueTest, NonFiniteNumbersHaveNoJSONForm) {
  const auto infinite = JSONValue::array({JSONValue::number(std::numeric_limits<double>::infinity())});
  EXPECT_THROW((void)infinite.dump(), platform::json::JsonError);

  // Through a record's coding: the conversion itself fails, before anything reaches the wire.
  nlohmann::json withNaN = {{"n", std::nan("")}};
  EXPECT_THROW((void)JSONValue::encoding(withNaN), platform::json::JsonError);
}

TEST(JSONValueTest, DeeplyNestedInputIsRefused) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_THROW((void)JSONValue::parse(deep), platform::json::JsonError);
}

// Text written straight from values is the text the JSON writer makes of the same document: every
// escape, every control character, ill-formed UTF-8, the extremes of each number kind.
TEST(JSONValueTest, WritesTheTextTheDocumentWriterWrites) {
  std::string controls;
  for (int c = 0; c < 0x20; ++c) controls.push_back(static_cast<char>(c));
  const std::vector<std::string> texts = {"",
                                          "plain",
                                          "quote \" backslash \\ slash /",
                                          controls,
                                          "\x7f del",
                                          "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
                                          "cut \xe2\x82 in a character",
                                          "\xff\xfe lone bytes",
                                          std::string("nul \0 inside", 13)};
  std::vector<JSONValue> values = {JSONValue::null(),
                                   JSONValue::boolean(true),
                                   JSONValue::boolean(false),
                                   JSONValue::integer(0),
                                   JSONValue::integer(std::numeric_limits<std::int64_t>::min()),
                                   JSONValue::unsignedInteger(std::numeric_limits<std::uint64_t>::max()),
                                   JSONValue::number(0.1),
                                   JSONValue::number(-0.0),
                                   JSONValue::number(1e300),
                                   JSONValue::number(3.0)};
  JSONValue::Object members;
  JSONValue::Array elements;
  for (const auto& text : texts) {
    values.push_back(JSONValue::string(text));
    members.emplace(text, JSONValue::string(text));
    elements.push_back(JSONValue::string(text));
  }
  members.emplace("nested", JSONValue::object({{"list", JSONValue::array(elements)}, {"empty", JSONValue::object()}}));
  values.push_back(JSONValue::object(members));
  values.push_back(JSONValue::array({}));
  for (const auto& value : values) {
    SCOPED_TRACE(platform::json::dump(value.toOrderedJSON()));
    EXPECT_EQ(value.dump(), platform::json::dump(value.toOrderedJSON()));
  }
  EXPECT_THROW((void)JSONValue::number(std::nan("")).dump(), platform::json::JsonError);
}

}  // namespace
}  // namespace kivo::provider_acp
