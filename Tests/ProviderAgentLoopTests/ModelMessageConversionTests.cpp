#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AgentLoopFakes.hpp"
#include "Platform/Foundation/Encoding.hpp"
#include "ProviderAgentLoop/ModelMessageConversion.hpp"
#include "ProviderAgentLoop/SubagentToolPolicy.hpp"
#include "ProviderMessage/UserAttachmentMetadata.hpp"

using namespace kivo::provider_agent_loop;
using kivo::agent_loop_test::FakeTool;
using kivo::kit_agent_tool::SuperAgentToolPtr;
using kivo::kit_agent_tool::ToolExecutionCapability;
using kivo::kit_llm::LLMMessage;
using kivo::platform::foundation::Bytes;
using kivo::platform::foundation::Date;
using kivo::platform::foundation::UUID;
using kivo::provider_message::ImageBase64Decoder;
using kivo::provider_message::Message;
using kivo::provider_message::MessageImageAttachment;
using kivo::provider_message::MessageRole;
using kivo::provider_message::MessageToolCall;
using kivo::provider_message::MessageToolResult;
using kivo::provider_message::UserAttachmentMetadata;
using kivo::provider_message::UserFileAttachment;
using kivo::provider_message::UserImageAttachment;
namespace llm = kivo::kit_llm;

namespace {

const UUID conversation = UUID::random();

Message message(MessageRole role, std::string content) {
  return Message{.id = UUID::random(),
                 .conversationID = conversation,
                 .role = role,
                 .content = std::move(content),
                 .createdAt = Date::now()};
}

std::string base64(const std::string& bytes) {
  return kivo::platform::foundation::base64Encode(
      Bytes(reinterpret_cast<const std::byte*>(bytes.data()),
            reinterpret_cast<const std::byte*>(bytes.data()) + bytes.size()));
}

Bytes bytes(const std::string& text) {
  return Bytes(reinterpret_cast<const std::byte*>(text.data()),
               reinterpret_cast<const std::byte*>(text.data()) + text.size());
}

Message assistantWithResults(std::vector<std::pair<std::string, std::vector<std::string>>> callsAndImages) {
  auto assistant = message(MessageRole::assistant, "");
  std::vector<MessageToolCall> calls;
  for (auto& [id, images] : callsAndImages) {
    MessageToolResult result{.content = "done"};
    for (const auto& image : images) result.imageAttachments.push_back(MessageImageAttachment{image, "image/png"});
    calls.push_back(MessageToolCall{.id = id, .name = "read_image", .arguments = "{}", .result = result});
  }
  assistant.toolCalls = std::move(calls);
  return assistant;
}

Message toolMessage(std::string callID) {
  auto tool = message(MessageRole::tool, "done");
  tool.toolCallID = std::move(callID);
  return tool;
}

std::vector<Bytes> imagesOf(const LLMMessage& converted) {
  std::vector<Bytes> found;
  for (const auto& image : converted.images) found.push_back(image.data);
  return found;
}

struct ConversionTest : ::testing::Test {
  ImageBase64Decoder decoder;
};

}  // namespace

TEST_F(ConversionTest, RolesTextToolCallsAndReasoningCarryOver) {
  EXPECT_TRUE(makeLLMMessages({}, true, decoder).empty());

  auto assistant = message(MessageRole::assistant, "calling");
  assistant.toolCalls = std::vector<MessageToolCall>{{.id = "a", .name = "one", .arguments = R"({"x":1})"},
                                                     {.id = "b", .name = "two", .arguments = "{}"}};
  assistant.reasoningContent = "because";
  assistant.thinkingSignature = "sig";
  assistant.redactedThinkingData = std::vector<std::string>{"hidden"};
  auto noCalls = message(MessageRole::assistant, "plain");
  auto emptyCalls = message(MessageRole::assistant, "empty");
  emptyCalls.toolCalls = std::vector<MessageToolCall>{};
  auto failedTool = toolMessage("a");
  failedTool.isError = true;

  const auto converted =
      makeLLMMessages({message(MessageRole::system, "s"), message(MessageRole::user, "u"), assistant, noCalls,
                       emptyCalls, failedTool, message(MessageRole::error, "e"), message(MessageRole::status, "st")},
                      false, decoder);
  ASSERT_EQ(converted.size(), 8u);
  const std::vector<llm::MessageRole> roles = {
      llm::MessageRole::system,    llm::MessageRole::user, llm::MessageRole::assistant, llm::MessageRole::assistant,
      llm::MessageRole::assistant, llm::MessageRole::tool, llm::MessageRole::error,     llm::MessageRole::status};
  for (std::size_t index = 0; index < roles.size(); ++index) EXPECT_EQ(converted[index].role, roles[index]) << index;

  ASSERT_TRUE(converted[2].toolCalls.has_value());
  EXPECT_EQ(*converted[2].toolCalls, (std::vector<llm::LLMToolCall>{{"a", "one", R"({"x":1})"}, {"b", "two", "{}"}}));
  EXPECT_EQ(converted[2].reasoningContent, "because");
  EXPECT_EQ(converted[2].thinkingSignature, "sig");
  EXPECT_FALSE(converted[2].redactedThinking.has_value());
  EXPECT_FALSE(converted[3].toolCalls.has_value()) << "absent stays absent";
  ASSERT_TRUE(converted[4].toolCalls.has_value()) << "an empty list stays an empty list";
  EXPECT_TRUE(converted[4].toolCalls->empty());
  EXPECT_EQ(converted[5].toolCallID, "a");
  EXPECT_FALSE(converted[5].isError);
}

TEST_F(ConversionTest, ToolResultImagesGoToTheirToolMessagesInOrder) {
  const auto first = base64("first");
  const auto second = base64("second");
  const auto other = base64("other");
  const std::vector<Message> history = {
      assistantWithResults({{"same", {first}}, {"other", {"%%not base64%%", other}}}),
      toolMessage("same"),
      toolMessage("other"),
      assistantWithResults({{"same", {second}}, {"broken", {"%%"}}}),
      toolMessage("same"),
      toolMessage("same"),
      toolMessage("broken"),
  };
  const auto converted = makeLLMMessages(history, true, decoder);
  EXPECT_EQ(imagesOf(converted[1]), std::vector<Bytes>{bytes("first")});
  EXPECT_EQ(imagesOf(converted[2]), std::vector<Bytes>{bytes("other")}) << "an image that does not decode is skipped";
  EXPECT_EQ(imagesOf(converted[4]), std::vector<Bytes>{bytes("second")});
  EXPECT_TRUE(imagesOf(converted[5]).empty()) << "no list left for a third message of that call";
  EXPECT_TRUE(imagesOf(converted[6]).empty()) << "a result whose images all fail gives none";
  EXPECT_TRUE(converted[0].images.empty());

  for (const auto& withoutImages : makeLLMMessages(history, false, decoder)) EXPECT_TRUE(withoutImages.images.empty());
}

TEST_F(ConversionTest, UserAttachmentsReachOnlyUserMessages) {
  const std::vector<UserImageAttachment> images = {
      {.id = UUID::random(), .mimeType = "image/png", .base64Data = base64("pic")},
      {.id = UUID::random(), .mimeType = "image/png", .base64Data = "%%"}};
  const std::vector<UserFileAttachment> files = {
      {.id = UUID::random(), .fileName = "notes.txt", .mimeType = "text/plain", .textContent = "remember"}};
  auto user = message(MessageRole::user, "look");
  user.metadata.merge(UserAttachmentMetadata::encodeImageAttachments(images));
  user.metadata.merge(UserAttachmentMetadata::encodeFileAttachments(files));
  auto assistant = message(MessageRole::assistant, "seen");
  assistant.metadata = user.metadata;

  const auto converted = makeLLMMessages({user, assistant}, true, decoder);
  EXPECT_EQ(imagesOf(converted[0]), std::vector<Bytes>{bytes("pic")});
  EXPECT_NE(converted[0].content.find("remember"), std::string::npos);
  EXPECT_EQ(converted[0].content.rfind("look", 0), 0u);
  EXPECT_EQ(converted[1].content, "seen") << "attachments on other roles are ignored";
  EXPECT_TRUE(converted[1].images.empty());

  const auto withoutImages = makeLLMMessages({user}, false, decoder);
  EXPECT_TRUE(withoutImages[0].images.empty());
  EXPECT_NE(withoutImages[0].content.find("remember"), std::string::npos);
}

TEST(SubagentToolPolicyTest, OffersOnlyReadOnlyToolsAndNeverTheSubagentTool) {
  auto tool = [](std::string name, ToolExecutionCapability capability) -> SuperAgentToolPtr {
    return std::make_shared<FakeTool>(std::move(name), capability);
  };
  EXPECT_TRUE(SubagentToolPolicy::allowedTools({}).empty());
  const std::vector<SuperAgentToolPtr> tools = {
      tool("read_file", ToolExecutionCapability::parallelReadOnly),
      tool("write_file", ToolExecutionCapability::serialSideEffect),
      tool("run_subagent", ToolExecutionCapability::parallelReadOnly),
      tool("ask_user", ToolExecutionCapability::interactive),
      tool("Run_Subagent", ToolExecutionCapability::parallelReadOnly),
      tool("run_subagent ", ToolExecutionCapability::parallelReadOnly),
      tool("read_file", ToolExecutionCapability::parallelReadOnly),
  };
  std::vector<std::string> names;
  for (const auto& allowed : SubagentToolPolicy::allowedTools(tools)) names.push_back(allowed->name());
  EXPECT_EQ(names, (std::vector<std::string>{"read_file", "Run_Subagent", "run_subagent ", "read_file"}));
}
