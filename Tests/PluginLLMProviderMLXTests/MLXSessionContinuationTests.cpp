/*
 * Checks what lets a local model session pick up a conversation where it stopped. A continuation
 * holds an identity, the messages already consumed and an optional last reply, and resumeIndex
 * compares a new conversation with them to find the first message still to be processed. The other
 * tests cover what goes along with a session: image files on disk and tool schemas that keep their
 * JSON types.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "Platform/Json/Json.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "PluginLLMProviderMLX/MLXSessionContinuation.hpp"

namespace kivo::plugin_llm_provider_mlx {
namespace {

using kit_llm::LLMMessage;
using kit_llm::LLMToolCall;
using kit_llm::MessageRole;

LLMMessage message(MessageRole role, std::string content) { return LLMMessage{role, std::move(content)}; }

TEST(MLXSessionContinuationTests, ASessionContinuesOnlyAfterEverythingItSawAndItsLastReply) {
  const MLXSessionContinuation::Identity identity{platform::foundation::UUID::random(), "mlx-qwen", "m", ""};
  LLMMessage reply = message(MessageRole::assistant, "ok");
  reply.toolCalls = std::vector<LLMToolCall>{{"id-1", "read", "{\"p\":1}"}};
  const std::vector<LLMMessage> consumed{message(MessageRole::system, "s"), message(MessageRole::user, "hi")};
  const MLXSessionContinuation continuation{identity, consumed, reply};

  LLMMessage echoed = reply;
  // The call id is left out of the comparison: this echo differs from the reply by its id alone
  // and still matches below.
  echoed.toolCalls->front().id = "other-id";
  std::vector<LLMMessage> next = consumed;
  next.push_back(echoed);
  EXPECT_EQ(continuation.resumeIndex(next, identity), std::nullopt);  // nothing new after the reply
  next.push_back(message(MessageRole::user, "more"));
  // Two consumed messages and the reply are already covered, so index 3 is the first new one.
  EXPECT_EQ(continuation.resumeIndex(next, identity), 3u);

  auto otherTools = identity;
  otherTools.toolsSignature = "[x]";
  EXPECT_EQ(continuation.resumeIndex(next, otherTools), std::nullopt);
  auto edited = next;
  // Consumed messages are compared beyond role and text; a changed reasoning field is enough to
  // refuse the continuation.
  edited[1].reasoningContent = "r";
  EXPECT_EQ(continuation.resumeIndex(edited, identity), std::nullopt);
  auto otherReply = next;
  // Unlike the id, the arguments of a tool call do count as part of the reply.
  otherReply[2].toolCalls->front().arguments = "{}";
  EXPECT_EQ(continuation.resumeIndex(otherReply, identity), std::nullopt);
  EXPECT_EQ(continuation.resumeIndex(consumed, identity), std::nullopt);

  const MLXSessionContinuation withoutReply{identity, consumed, std::nullopt};
  // With no reply recorded, just the two consumed messages are skipped, and the assistant message
  // at index 2 counts as new.
  EXPECT_EQ(withoutReply.resumeIndex(next, identity), 2u);
  EXPECT_EQ(withoutReply.resumeIndex(consumed, identity), std::nullopt);
}

TEST(MLXSessionContinuationTests, UserImagesBecomePrivateFilesNamedByTheirAbsoluteIndex) {
  auto store = MLXSessionImageStore::create();
  struct stat info {};
  ASSERT_EQ(::stat(store->directory().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_TRUE(store->directory().filename().string().starts_with("kivo-mlx-session-"));

  auto user = message(MessageRole::user, "look");
  user.images = {{{std::byte{1}}, "image/PNG"}, {{std::byte{2}}, "image/jpeg"}, {{std::byte{3}}, "image/webp"}};
  auto assistant = message(MessageRole::assistant, "a");
  assistant.images = {{{std::byte{4}}, "image/png"}};
  // The 3 is the absolute index of the first message passed in. The user message sits at position
  // 1, so its file names start with 4 (3 + 1), while the returned map is keyed by the position 1.
  // The assistant's image gets no entry.
  const auto files = store->imageFiles({assistant, user}, 3);
  ASSERT_EQ(files.size(), 1u);
  const auto& written = files.at(1);
  ASSERT_EQ(written.size(), 3u);
  EXPECT_EQ(written[0].filename(), "4-0.png");
  EXPECT_EQ(written[1].filename(), "4-1.jpg");
  EXPECT_EQ(written[2].filename(), "4-2.jpg");
  ASSERT_EQ(::stat(written[0].c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // A name already written is not written again.
  platform::paths::writeFileAtomically(written[0], "changed");
  store->imageFiles({assistant, user}, 3);
  EXPECT_EQ(platform::paths::readFile(written[0]), "changed");
  store->discard();
  EXPECT_FALSE(std::filesystem::exists(store->directory()));
}

TEST(MLXSessionContinuationTests, SchemaValuesKeepTheirKinds) {
  const auto parameters = platform::json::parse(R"({"a":null,"b":true,"c":1.5,"d":7,"e":["x",{"f":2}]})");
  const auto object = MLXSendableJSON::sanitizeParameters(parameters);
  EXPECT_TRUE(object.find("a")->isNull());
  EXPECT_EQ(*object.find("b")->asBool(), true);
  EXPECT_EQ(*object.find("c")->asDouble(), 1.5);
  EXPECT_EQ(*object.find("d")->asInt(), 7);
  EXPECT_EQ(object.find("e")->compactText(), R"(["x",{"f":2}])");
}

}  // namespace
}  // namespace kivo::plugin_llm_provider_mlx
