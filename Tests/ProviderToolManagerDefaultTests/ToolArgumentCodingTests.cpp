#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "KitAgentTool/ToolArgument.hpp"
#include "Platform/Json/Json.hpp"
#include "ProviderToolManager/ToolArgumentCoding.hpp"

namespace {

using kivo::kit_agent_tool::ToolArgument;
using kivo::kit_agent_tool::ToolArgumentDictionary;
using kivo::platform::json::Json;
using kivo::platform::json::JsonError;
using kivo::provider_tool_manager::ToolArgumentCoding;

Json asObject(const ToolArgumentDictionary& arguments) {
  Json object = Json::object();
  for (const auto& [name, argument] : arguments) object[name] = argument.value();
  return object;
}

struct DecodeCase {
  const char* text;
  const char* expected;  // the arguments as a JSON object
};

TEST(ToolArgumentCodingTest, DecodesObjectsAndTheTrailingFlatObjectOfOtherText) {
  const DecodeCase cases[] = {
      {"", "{}"},
      {"{}", "{}"},
      {" \n{\"path\":\"a.txt\",\"limit\":5}\n ", R"({"limit":5,"path":"a.txt"})"},
      {"I will read it now: {\"path\":\"a.txt\"}", R"({"path":"a.txt"})"},
      {"{\"a\":1}{\"b\":[1,2]}", R"({"b":[1,2]})"},
      {"garbage ]] {\"path\":\"x\"}\n", R"({"path":"x"})"},
      // "$" also matches before any other single line break that ends the text.
      {"garbage ]] {\"path\":\"x\"}\r\n", R"({"path":"x"})"},
      {"garbage ]] {\"path\":\"x\"}\r", R"({"path":"x"})"},
      {"garbage ]] {\"path\":\"x\"}\f", R"({"path":"x"})"},
      {"garbage ]] {\"path\":\"x\"}\xE2\x80\xA8", R"({"path":"x"})"},
      {"[1,2] {\"ok\":true}", R"({"ok":true})"},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.text);
    EXPECT_EQ(asObject(ToolArgumentCoding::decodeArguments(entry.text)), Json::parse(entry.expected));
  }
}

TEST(ToolArgumentCodingTest, FailsWithTheFirstAttemptsError) {
  const char* readerErrors[] = {
      "   ",  // white space only
      "5",
      "\"text\"",
      "null",                             // bare values
      "see {\"outer\":{\"inner\":1}}",    // the object ending the text holds a brace
      "{\"path\":\"a\"} and more words",  // the text does not end with the object
      "say {\"path\":\"a\"}\n\n",         // nor just before its last line break
      "say {\"path\":\"a\"}\n\r",
  };
  for (const char* text : readerErrors) {
    SCOPED_TRACE(text);
    try {
      ToolArgumentCoding::decodeArguments(text);
      ADD_FAILURE() << "decoded";
    } catch (const JsonError& error) {
      EXPECT_NE(std::string(error.what()), "Tool arguments must be a JSON object");
    }
  }

  try {
    ToolArgumentCoding::decodeArguments("[1, 2, 3]");
    ADD_FAILURE() << "decoded a list";
  } catch (const JsonError& error) {
    EXPECT_STREQ(error.what(), "Tool arguments must be a JSON object");
  }
}

TEST(ToolArgumentCodingTest, EncodesCompactlyWithEscapedSlashes) {
  EXPECT_EQ(ToolArgumentCoding::encodeArguments({}), "{}");
  auto decoded = ToolArgumentCoding::decodeArguments(R"({ "path" : "/tmp/a b.txt" })");
  EXPECT_EQ(ToolArgumentCoding::encodeArguments(decoded), R"({"path":"\/tmp\/a b.txt"})");

  for (const double number : {std::numeric_limits<double>::infinity(), std::nan("")}) {
    ToolArgumentDictionary unwritable;
    unwritable.emplace("x", ToolArgument(Json(number)));
    EXPECT_EQ(ToolArgumentCoding::encodeArguments(unwritable), "{}") << number;
  }
}

TEST(ToolArgumentCodingTest, TruncatesByUserPerceivedCharacters) {
  const std::string thumbsUp = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";  // emoji with a skin-tone modifier
  std::string text;
  for (int index = 0; index < 3999; ++index) text += "a";
  EXPECT_EQ(ToolArgumentCoding::truncatedArguments(text + thumbsUp + "b"), text + thumbsUp);
  EXPECT_EQ(ToolArgumentCoding::truncatedArguments("short"), "short");
}

}  // namespace
