#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "KitAgentTool/ToolArgument.hpp"
#include "Platform/Json/Json.hpp"
#include "Support/AgentToolCalls.hpp"

using kivo::kit_agent_tool::ToolArgument;
using kivo::kit_agent_tool::ToolArgumentDictionary;
using kivo::kit_agent_tool::ToolArgumentNumber;
using kivo::platform::json::Json;

namespace {

constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();

struct IntCase {
  const char* json;  // the argument's value as JSON text
  std::optional<std::int64_t> expected;
};

ToolArgumentDictionary arguments(const char* objectText) { return kivo::test::toolArguments(Json::parse(objectText)); }

}  // namespace

TEST(ToolArgumentTest, IntegerReadingOfEveryKindOfValue) {
  const std::vector<IntCase> cases = {
      // numbers, however written
      {"7", 7},
      {"7.0", 7},
      {"7.9", 7},
      {"-7.9", -7},
      {"0.5", 0},
      {"1e300", std::nullopt},
      {"9223372036854775807", int64Max},
      {"-9223372036854775808", int64Min},
      {"9223372036854775808", std::nullopt},
      {"18446744073709551615", std::nullopt},
      // texts
      {R"(" 42\n")", 42},
      {R"("\u00a042\t")", 42},
      {R"("+42")", 42},
      {R"("-0")", 0},
      {R"("007")", 7},
      {R"("-9223372036854775808")", int64Min},
      {R"("9223372036854775807")", int64Max},
      {R"("9223372036854775808")", std::nullopt},
      {R"("-9223372036854775809")", std::nullopt},
      {R"("123456789012345678901234567890123456789012345678901234567890")", std::nullopt},
      {R"("4 2")", std::nullopt},
      {R"("42abc")", std::nullopt},
      {R"("0x10")", std::nullopt},
      {R"("3.5")", std::nullopt},
      {R"("+")", std::nullopt},
      {R"("-")", std::nullopt},
      {R"("+-5")", std::nullopt},
      {R"("")", std::nullopt},
      {R"("  ")", std::nullopt},
      {R"("４２")", std::nullopt},  // full-width digits are not ASCII digits
      // other JSON values
      {"true", std::nullopt},
      {"false", std::nullopt},
      {"null", std::nullopt},
      {"[1]", std::nullopt},
      {R"({"value":1})", std::nullopt},
  };
  for (const IntCase& c : cases) {
    const Json value = Json::parse(c.json);
    EXPECT_EQ(ToolArgument::intValue(&value), c.expected) << c.json;
    EXPECT_EQ(ToolArgument(value).intValue(), c.expected) << c.json;
  }
  EXPECT_EQ(ToolArgument::intValue(nullptr), std::nullopt);
}

TEST(ToolArgumentTest, KeyedReadingLooksTheNameUpExactly) {
  const auto dictionary = arguments(R"({"offset": "12", "Limit": 3})");
  EXPECT_EQ(ToolArgument::intForKey("offset", dictionary), 12);
  EXPECT_EQ(ToolArgument::intForKey("limit", dictionary), std::nullopt);
  EXPECT_EQ(ToolArgument::intForKey("Limit", dictionary), 3);
}

TEST(ToolArgumentTest, TrimmedTextReadsOnlyStringsThatAreNotBlank) {
  const auto dictionary =
      arguments(R"({"name": "  Acme\n", "inner": "a  b", "blank": " \t\n ", "number": 7, "list": ["x"], "none": null})");
  const std::vector<std::pair<const char*, std::optional<std::string>>> cases = {
      {"name", "Acme"}, {"inner", "a  b"}, {"blank", std::nullopt}, {"number", std::nullopt},
      {"list", std::nullopt}, {"none", std::nullopt}, {"missing", std::nullopt}, {"Name", std::nullopt},
  };
  for (const auto& [key, expected] : cases) EXPECT_EQ(ToolArgument::trimmedTextForKey(key, dictionary), expected) << key;
  EXPECT_EQ(ToolArgument::trimmedText(nullptr), std::nullopt);
}

TEST(ToolArgumentTest, ClampedReadingRaisesThenLowersAndKeepsTheDefault) {
  struct Case {
    const char* object;
    std::int64_t min, max, defaultValue, expected;
  };
  const std::vector<Case> cases = {
      {R"({})", 1, 50, 20, 20},
      {R"({"limit": 0})", 1, 50, 20, 1},
      {R"({"limit": 500})", 1, 50, 20, 50},
      {R"({"limit": "abc"})", 1, 50, 20, 20},
      {R"({"limit": 7.9})", 1, 50, 20, 7},
      {R"({})", 1, 50, 100, 100},  // the default is not clamped
      {R"({"limit": 7})", 10, 5, 20, 5},
      {R"({"limit": -100})", 10, 5, 20, 5},
      {R"({"limit": "-9223372036854775808"})", int64Min, int64Max, 0, int64Min},
  };
  for (const Case& c : cases) {
    const auto dictionary = arguments(c.object);
    EXPECT_EQ(ToolArgument::clampedInt("limit", dictionary, c.min, c.max, c.defaultValue), c.expected) << c.object;
    const auto found = dictionary.find("limit");
    const Json* value = found == dictionary.end() ? nullptr : &found->second.value();
    EXPECT_EQ(ToolArgument::clampedIntValue(value, c.min, c.max, c.defaultValue), c.expected) << c.object;
  }
}

TEST(ToolArgumentTest, FloatingRuleTruncatesWithinTheSignedRange) {
  const double twoToThe63 = 9223372036854775808.0;
  EXPECT_EQ(ToolArgumentNumber::intFrom(2.9), 2);
  EXPECT_EQ(ToolArgumentNumber::intFrom(-2.9), -2);
  EXPECT_EQ(ToolArgumentNumber::intFrom(-0.0), 0);
  EXPECT_EQ(ToolArgumentNumber::intFrom(-twoToThe63), int64Min);
  EXPECT_EQ(ToolArgumentNumber::intFrom(twoToThe63), std::nullopt);
  EXPECT_EQ(ToolArgumentNumber::intFrom(std::nextafter(-twoToThe63, -INFINITY)), std::nullopt);
  EXPECT_EQ(ToolArgumentNumber::intFrom(std::nextafter(twoToThe63, 0.0)), 9223372036854774784);
  EXPECT_EQ(ToolArgumentNumber::intFrom(NAN), std::nullopt);
  EXPECT_EQ(ToolArgumentNumber::intFrom(INFINITY), std::nullopt);
  EXPECT_EQ(ToolArgumentNumber::intFrom(-INFINITY), std::nullopt);
}
