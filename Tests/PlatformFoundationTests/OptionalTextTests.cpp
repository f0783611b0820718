#include "Platform/Foundation/OptionalText.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using kivo::platform::foundation::OptionalText;

namespace {

// Every value an OptionalText can hold that its operations treat apart: absent, empty, short
// (kept inside the string) and long (the string's own allocation).
std::vector<std::optional<std::string>> samples() {
  return {std::nullopt, std::string(), std::string("stop"), std::string(200, 'x')};
}

}  // namespace

// It reads, compares, copies and assigns as std::optional<std::string> does, for each pair of
// values: the messages that hold it are compared, copied and stored field by field.
TEST(OptionalTextTest, BehavesAsAnOptionalStringForEveryPairOfValues) {
  for (const auto& left : samples()) {
    for (const auto& right : samples()) {
      const OptionalText a(left);
      const OptionalText b(right);
      EXPECT_EQ(a == b, left == right);
      EXPECT_EQ(a == right, left == right);
      if (right) {
        EXPECT_EQ(a == *right, left == *right);
        EXPECT_EQ(a == right->c_str(), left == *right);
      }

      OptionalText assigned(left);
      assigned = b;
      EXPECT_EQ(std::optional<std::string>(assigned), right);
      EXPECT_EQ(std::optional<std::string>(b), right) << "assigning from it changed it";

      OptionalText moved(right);
      OptionalText target(left);
      target = std::move(moved);
      EXPECT_EQ(std::optional<std::string>(target), right);
    }
    const OptionalText text(left);
    EXPECT_EQ(text.has_value(), left.has_value());
    EXPECT_EQ(static_cast<bool>(text), left.has_value());
    EXPECT_EQ(text == std::nullopt, !left.has_value());
    EXPECT_EQ(text.value_or("fallback"), left.value_or("fallback"));

    OptionalText copy(text);
    EXPECT_EQ(copy, text);
    if (copy) {
      *copy += "!";
      EXPECT_NE(copy, text) << "a copy shares its text with the original";
    }
    OptionalText self(left);
    const OptionalText& alias = self;
    self = alias;
    EXPECT_EQ(std::optional<std::string>(self), left) << "assigning it to itself lost it";
  }
}

TEST(OptionalTextTest, AbsentTextIsRefusedWhereOptionalRefusesIt) {
  OptionalText text;
  EXPECT_THROW((void)text.value(), std::bad_optional_access);
  text.emplace(3, 'a');
  EXPECT_EQ(text.value(), "aaa");
  text = std::nullopt;
  EXPECT_FALSE(text);
  text = "set";
  EXPECT_EQ(*text, "set");
  EXPECT_EQ(text->size(), 3U);
  text.reset();
  EXPECT_THROW((void)text.value(), std::bad_optional_access);
  static_assert(sizeof(OptionalText) == sizeof(void*));
}
