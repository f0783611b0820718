#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "Platform/Json/Json.hpp"
#include "Platform/Json/Value.hpp"

namespace kivo::platform::json::ordered_value_tests {

using Kind = OrderedValue::Kind;

TEST(OrderedValueTest, MembersKeepTheirOrderAndARepeatedKeyItsFirstPlace) {
  const auto read = OrderedValue::tryParse(R"({"z": 1, "a": {"y": true, "b": null}, "m": "x", "z": [2]})");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->compactText(), R"({"z":[2],"a":{"y":true,"b":null},"m":"x"})");
  EXPECT_EQ(read->dump(), dump(read->toOrderedJSON()));

  OrderedValue::Object built{{"b", 1}, {"a", "two"}, {"b", 3.5}};
  built.set("c", nullptr);
  built.set("a", OrderedValue::Array{false});
  EXPECT_EQ(OrderedValue(built).compactText(), R"({"b":3.5,"a":[false],"c":null})");
  ASSERT_NE(built.find("b"), nullptr);
  EXPECT_EQ(*built.find("b"), OrderedValue(3.5));
  EXPECT_FALSE(built.contains("d"));
}

TEST(OrderedValueTest, ObjectsAreEqualOnlyWithTheirMembersInTheSameOrder) {
  const auto ab = OrderedValue::tryParse(R"({"a": 1, "b": [1, {"c": 2, "d": 3}]})");
  const auto ba = OrderedValue::tryParse(R"({"b": [1, {"c": 2, "d": 3}], "a": 1})");
  const auto nested = OrderedValue::tryParse(R"({"a": 1, "b": [1, {"d": 3, "c": 2}]})");
  ASSERT_TRUE(ab && ba && nested);
  EXPECT_EQ(*ab, *OrderedValue::tryParse(ab->dump()));
  EXPECT_NE(*ab, *ba);
  EXPECT_NE(*ab, *nested);
  // The sorted flavour of the same texts does not care.
  EXPECT_EQ(Value::parse(ab->dump()), Value::parse(ba->dump()));
}

TEST(OrderedValueTest, WholeNumbersAboveTheSignedRangeReadAsNumbers) {
  const struct {
    const char* text;
    OrderedValue expected;
  } cases[] = {
      {"9223372036854775807", OrderedValue(std::numeric_limits<std::int64_t>::max())},
      {"9223372036854775808", OrderedValue(9223372036854775808.0)},
      {"18446744073709551615", OrderedValue(18446744073709551615.0)},
      {"18446744073709551616", OrderedValue(18446744073709551616.0)},
  };
  for (const auto& c : cases) {
    const auto read = OrderedValue::tryParse(c.text);
    ASSERT_TRUE(read) << c.text;
    EXPECT_EQ(*read, c.expected) << c.text;
  }
  EXPECT_EQ(OrderedValue::fromJSON(Json(std::numeric_limits<std::uint64_t>::max())).kind(), Kind::number);
  EXPECT_EQ(OrderedValue::unsignedInteger(std::numeric_limits<std::uint64_t>::max()).kind(), Kind::number);
  EXPECT_EQ(OrderedValue::tryParse("9223372036854775808")->compactText(), "9.223372036854776e+18");
}

}  // namespace kivo::platform::json::ordered_value_tests
