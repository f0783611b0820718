#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KitLLM/Records/LLMFunctionSchema.hpp"
#include "KitLLM/Records/LLMMessage.hpp"
#include "KitLLM/Records/LLMResponse.hpp"
#include "KitLLM/Records/LLMToolCall.hpp"
#include "Platform/Json/Json.hpp"

namespace kivo::kit_llm {
namespace {

using platform::foundation::toBytes;
using platform::json::Json;
using platform::json::JsonError;
using platform::json::OrderedJson;

TEST(LLMToolCallTest, ArgumentsMustBeAJSONObject) {
  LLMToolCall{"c", "t", "{}"}.validateArguments();
  LLMToolCall{"c", "t", R"( {"path":"/tmp","n":[1,2]} )"}.validateArguments();
  for (const char* arguments : {"", "null", "[]", "\"text\"", "42", "{", R"({"a":1,})", "{} {}"}) {
    try {
      LLMToolCall{"call_1", "read_file", arguments}.validateArguments();
      ADD_FAILURE() << arguments;
    } catch (const LLMToolCallValidationError& error) {
      EXPECT_EQ(error, LLMToolCallValidationError::invalidArguments("call_1", "read_file"));
      EXPECT_STREQ(error.what(), "工具调用 read_file（call_1）的 arguments 不是有效 JSON 对象");
    }
  }
}

TEST(LLMToolCallTest, ResponseValidationStopsAtTheFirstInvalidCall) {
  LLMResponse none;
  none.validateToolCallArguments();
  LLMResponse response;
  response.toolCalls = std::vector<LLMToolCall>{{"a", "ok", "{}"}, {"b", "bad", "[]"}, {"c", "worse", ""}};
  try {
    response.validateToolCallArguments();
    ADD_FAILURE() << "no error";
  } catch (const LLMToolCallValidationError& error) {
    EXPECT_EQ(error.toolCallID(), "b");
    EXPECT_EQ(error.toolName(), "bad");
  }
}

TEST(LLMToolCallTest, JSONHasThreeRequiredStrings) {
  auto call = platform::json::decode<LLMToolCall>(Json::parse(R"({"id":"a","name":"b","arguments":"{}"})"));
  EXPECT_EQ(call, (LLMToolCall{"a", "b", "{}"}));
  EXPECT_EQ(OrderedJson(call).dump(), R"({"id":"a","name":"b","arguments":"{}"})");
  EXPECT_THROW(platform::json::decode<LLMToolCall>(Json::parse(R"({"id":"a","name":"b"})")), JsonError);
  EXPECT_THROW(platform::json::decode<LLMToolCall>(Json::parse(R"({"id":"a","name":"b","arguments":{}})")), JsonError);
}

TEST(MessageRecordsTest, RoleAndBlockJSON) {
  EXPECT_EQ(platform::json::decode<MessageRole>(Json("status")), MessageRole::status);
  EXPECT_THROW(platform::json::decode<MessageRole>(Json("Status")), JsonError);
  EXPECT_EQ(Json(MessageRole::unknown).dump(), "\"unknown\"");
  EXPECT_EQ(messageRoleFromString("tool"), MessageRole::tool);
  EXPECT_EQ(platform::json::decode<LLMRedactedThinkingBlock>(Json::parse(R"({"data":"opaque"})")).data, "opaque");
  EXPECT_THROW(platform::json::decode<LLMRedactedThinkingBlock>(Json::object()), JsonError);

  MessageImage image{toBytes("\x89PNG"), "image/png"};
  EXPECT_EQ(Json(image).dump(), R"({"data":"iVBORw==","mimeType":"image/png"})");
  EXPECT_EQ(platform::json::decode<MessageImage>(Json(image)), image);
  EXPECT_THROW(platform::json::decode<MessageImage>(Json::parse(R"({"data":"iVBORw=="})")), JsonError);
}

TEST(MessageRecordsTest, MessagesCompareImagesInOrder) {
  MessageImage a{toBytes("a"), "image/png"};
  MessageImage b{toBytes("b"), "image/png"};
  LLMMessage first{.role = MessageRole::user, .content = "look", .images = {a, b}};
  LLMMessage same = first;
  LLMMessage swapped = first;
  swapped.images = {b, a};
  EXPECT_EQ(first, same);
  EXPECT_NE(first, swapped);
  same.toolCalls = std::vector<LLMToolCall>{};
  EXPECT_NE(first, same);  // an empty list is not an absent one
}

TEST(LLMFunctionSchemaTest, ComparesParametersAsJSONValues) {
  const Json parameters = Json::parse(R"({"type":"object","properties":{"n":{"type":"integer","minimum":1}}})");
  LLMFunctionSchema schema("read", "Reads", parameters, R"({"properties":...})");
  EXPECT_EQ(schema, LLMFunctionSchema("read", "Reads", parameters));
  EXPECT_EQ(schema,
            LLMFunctionSchema("read", "Reads",
                              Json::parse(R"({"properties":{"n":{"minimum":1.0,"type":"integer"}},"type":"object"})")));
  EXPECT_NE(schema,
            LLMFunctionSchema("read", "Reads",
                              Json::parse(R"({"type":"object","properties":{"n":{"type":"integer","minimum":2}}})")));
  EXPECT_NE(schema, LLMFunctionSchema("read", "Other", parameters));

  LLMFunctionSchema copy = schema;
  copy.setParameters(Json::object());
  EXPECT_EQ(schema.parameters(), parameters);  // copies do not share changes
  EXPECT_NE(copy, schema);
}

}  // namespace
}  // namespace kivo::kit_llm
