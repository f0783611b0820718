#include <gtest/gtest.h>

#include <thread>

#include "KitLLM/Provider/NormalizedSchemaProviding.hpp"
#include "KitLLM/Vendor/VisionMessageContentBuilder.hpp"
#include "KitLLM/Wire/LLMMessagePreparer.hpp"
#include "KitLLM/Wire/LLMToolNameSanitizer.hpp"
#include "KitLLM/Wire/ToolCallArgumentsParser.hpp"
#include "Platform/Foundation/Encoding.hpp"
#include "WireTestSupport.hpp"

namespace kivo::kit_llm {
namespace {

using namespace testing;

TEST(LLMMessagePreparerTest, DropsStatusErrorAndUnknownMessages) {
  const std::vector<LLMMessage> prepared = LLMMessagePreparer::prepare(
      {system("s"), message(MessageRole::status, "st"), user("u"), message(MessageRole::error, "e"), assistant("a"),
       toolResult("c", "t"), message(MessageRole::unknown, "?")});
  std::vector<std::string> contents;
  for (const auto& m : prepared) contents.push_back(m.content);
  EXPECT_EQ(contents, (std::vector<std::string>{"s", "u", "a", "t"}));
}

TEST(LLMToolNameSanitizerTest, MakesWireSafeNames) {
  const std::pair<std::string, std::string> cases[] = {
      {"read_file", "read_file"},
      {"123abc", "tool_123abc"},
      {"_x", "tool__x"},
      {"-x", "tool_-x"},
      {"my tool.json", "my_tool_json"},
      {"\xC3\xA9", "tool___"},  // one two-byte character
      {"", "tool"},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(LLMToolNameSanitizer::sanitize(name), expected) << name;
}

TEST(LLMToolNameSanitizerTest, LongNamesKeepAPrefixAndAHash) {
  const std::string exact(64, 'a');
  EXPECT_EQ(LLMToolNameSanitizer::sanitize(exact), exact);

  const std::string first = std::string(47, 'b') + std::string(18, 'x');
  const std::string second = std::string(47, 'b') + std::string(18, 'y');
  const std::string a = LLMToolNameSanitizer::sanitize(first);
  const std::string b = LLMToolNameSanitizer::sanitize(second);
  ASSERT_EQ(a.size(), 64u);
  EXPECT_EQ(a.substr(0, 48), std::string(47, 'b') + "_");
  EXPECT_EQ(a.substr(0, 48), b.substr(0, 48));
  EXPECT_NE(a, b);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef", 48), std::string::npos);
  EXPECT_EQ(LLMToolNameSanitizer::sanitize(first), a);  // stable
}

TEST(LLMToolNameSanitizerTest, ReverseMapKeepsTheFirstOfCollidingTools) {
  const auto map = LLMToolNameSanitizer::reverseMap(tools({"a b", "a_b"}));
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map.at("a_b"), "a b");
}

TEST(ToolCallArgumentsParserTest, CachesByIdAndReparsesChangedText) {
  ToolCallArgumentsParser parser;
  const auto first = parser.parsedArguments("c1", R"({"path":"a"})");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->at("path"), "a");
  EXPECT_EQ(parser.parsedArguments("c1", R"({"path":"a"})"), first);  // the cached object itself
  EXPECT_EQ(parser.totalSourceCharacters(), 12);

  const auto changed = parser.parsedArguments("c1", R"({"path":"abc"})");
  ASSERT_TRUE(changed);
  EXPECT_NE(changed, first);
  EXPECT_EQ(parser.entryCount(), 1u);
  EXPECT_EQ(parser.totalSourceCharacters(), 14);

  for (const char* text : {"[1,2]", "null", "not json", "", "\"text\"", "5", "{\"a\":1,}"}) {
    EXPECT_FALSE(parser.parsedArguments(std::string("bad-") + text, text)) << text;
  }
  EXPECT_TRUE(parser.parsedArguments("empty", "{}"));
}

TEST(ToolCallArgumentsParserTest, EvictsTheLeastUsedEntries) {
  ToolCallArgumentsParser parser;
  parser.parsedArguments("kept", "{}");
  parser.parsedArguments("kept", "{}");  // a second use
  for (int id = 0; id < 256; ++id) parser.parsedArguments("id" + std::to_string(id), "{}");
  EXPECT_EQ(parser.entryCount(), 256u);
  EXPECT_TRUE(parser.containsEntry("kept"));

  // The character budget evicts too, and the result of a call whose own entry goes is still returned.
  ToolCallArgumentsParser small(256, 10);
  const auto big = small.parsedArguments("big", R"({"k":"0123456789"})");
  ASSERT_TRUE(big);
  EXPECT_EQ(small.entryCount(), 0u);
  EXPECT_EQ(small.totalSourceCharacters(), 0);
}

TEST(ToolCallArgumentsParserTest, LengthsCountCharactersAndDeeplyNestedTextIsRejected) {
  ToolCallArgumentsParser parser;
  parser.parsedArguments("emoji", "{\"e\":\"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD\"}");  // one character of 8 bytes
  EXPECT_EQ(parser.totalSourceCharacters(), 9);

  const std::string deep = "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  EXPECT_FALSE(parser.parsedArguments("deep", deep));
}

TEST(ToolCallArgumentsParserTest, IsSafeFromManyThreads) {
  ToolCallArgumentsParser parser(16, 1 << 20);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&parser, t] {
      for (int i = 0; i < 500; ++i) {
        const auto object = parser.parsedArguments("id" + std::to_string((i + t) % 40), R"({"n":1})");
        ASSERT_TRUE(object);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_LE(parser.entryCount(), 16u);
}

TEST(VisionMessageContentBuilderTest, ShapesPerFormat) {
  EXPECT_EQ(VisionMessageContentBuilder::openAIContent("hi", {}), json("hi"));
  EXPECT_EQ(VisionMessageContentBuilder::responsesContent("hi", {}), json("hi"));
  EXPECT_EQ(VisionMessageContentBuilder::anthropicBlocks("", {}), json::array());
  EXPECT_EQ(VisionMessageContentBuilder::anthropicBlocks("hi", {}), json::parse(R"([{"type":"text","text":"hi"}])"));

  const MessageImage png = image("\x89PNG-bytes");
  const std::string base64 = platform::foundation::base64Encode(png.data);
  EXPECT_EQ(VisionMessageContentBuilder::openAIContent("", {png}),
            json::parse(R"([{"type":"image_url","image_url":{"url":"data:image/png;base64,)" + base64 + R"("}}])"));
  EXPECT_EQ(
      VisionMessageContentBuilder::responsesContent("look", {png}),
      json::parse(R"([{"type":"input_text","text":"look"},{"type":"input_image","image_url":"data:image/png;base64,)" +
                  base64 + R"("}])"));
  EXPECT_EQ(VisionMessageContentBuilder::anthropicBlocks("look", {png})[1],
            json::parse(R"({"type":"image","source":{"type":"base64","media_type":"image/png","data":")" + base64 +
                        R"("}})"));
  EXPECT_EQ(VisionMessageContentBuilder::dataURL(MessageImage{{}, "image/gif"}), "data:image/gif;base64,");
}

class SchemaTool : public NormalizedSchemaProviding {
 public:
  explicit SchemaTool(std::optional<std::string> text) : text_(std::move(text)) {}
  std::optional<std::string> normalizedInputSchemaJSON() const override { return text_; }

 private:
  std::optional<std::string> text_;
};

TEST(NormalizedSchemaProvidingTest, PrefersTheReadyTextElseSortedCompactJson) {
  const json schema = json::parse(R"({"type":"object","properties":{"b":1,"a":2}})");
  EXPECT_EQ(SchemaTool("ready").normalizedSchemaText(schema), "ready");
  EXPECT_EQ(SchemaTool("").normalizedSchemaText(schema), "");
  EXPECT_EQ(SchemaTool(std::nullopt).normalizedSchemaText(schema), R"({"properties":{"a":2,"b":1},"type":"object"})");

  const json odd = {{"limit", std::numeric_limits<double>::infinity()}};
  EXPECT_EQ(SchemaTool(std::nullopt).normalizedSchemaText(odd), R"({"limit": inf})");
}

}  // namespace
}  // namespace kivo::kit_llm
