#include <gtest/gtest.h>

#include "MessageStoreTestSupport.hpp"
#include "PluginMessageManager/PendingMessageBuffer.hpp"

using namespace kivo::plugin_message_manager;
using kivo::platform::foundation::UUID;
using kivo::provider_message::Message;
using kivo::provider_message::MessageToolResult;
using kivo::test::makeMessage;
using kivo::test::messageUUID;
using Patch = PendingMessageBuffer::ToolResultPatch;

using kivo::test::conversation;
using kivo::test::idsOf;
using kivo::test::otherConversation;

namespace {}  // namespace

TEST(PendingMessageBufferTest, GenerationsCountPerVersionAndGateRemoval) {
  PendingMessageBuffer buffer;
  const auto message = makeMessage(messageUUID(1), conversation, 10);
  EXPECT_EQ(buffer.upsert(message, conversation), 1);
  auto changed = message;
  changed.content = "second";
  EXPECT_EQ(buffer.upsert(changed, conversation), 2);
  EXPECT_EQ(buffer.messages(conversation), std::vector<Message>{changed});

  buffer.markPersisted(message.id, conversation, 1);  // an older version's write finished
  EXPECT_EQ(buffer.messages(conversation).size(), 1u);
  buffer.markPersisted(message.id, otherConversation, 2);
  EXPECT_EQ(buffer.messages(conversation).size(), 1u);
  const auto updated = buffer.updateContent(message.id, conversation, "third");
  ASSERT_TRUE(updated);
  EXPECT_EQ(updated->generation, 3);
  EXPECT_EQ(updated->message.content, "third");
  buffer.markPersisted(message.id, conversation, 3);
  EXPECT_TRUE(buffer.messages(conversation).empty());
  EXPECT_EQ(buffer.upsert(message, conversation), 1);  // starts again
}

TEST(PendingMessageBufferTest, OnlyTheNewestContentChangeIsToBeWritten) {
  PendingMessageBuffer buffer;
  const auto message = makeMessage(messageUUID(1), conversation, 1);
  EXPECT_EQ(buffer.setContent(message.id, conversation, "x"), std::nullopt);  // not pending
  buffer.upsert(message, conversation);
  EXPECT_EQ(buffer.setContent(message.id, conversation, "a"), 2);
  EXPECT_EQ(buffer.setContent(message.id, conversation, "ab"), 3);
  buffer.update(message.id, conversation, [](Message& m) { m.isError = true; });  // 4: no content change
  EXPECT_EQ(buffer.contentToWrite(message.id, conversation, 2), std::nullopt);
  EXPECT_EQ(buffer.contentToWrite(message.id, conversation, 3), "ab");
  EXPECT_EQ(buffer.contentToWrite(message.id, otherConversation, 3), std::nullopt);
  buffer.markPersisted(message.id, conversation, 4);
  EXPECT_EQ(buffer.contentToWrite(message.id, conversation, 3), std::nullopt);  // no longer pending
  buffer.upsert(message, conversation);
  EXPECT_EQ(buffer.contentToWrite(message.id, conversation, 3), std::nullopt);  // its record went with it
}

TEST(PendingMessageBufferTest, OnlyTheNewestToolCallChangeIsToBeWritten) {
  PendingMessageBuffer buffer;
  auto message = makeMessage(messageUUID(1), conversation, 1);
  message.toolCalls = std::vector<kivo::provider_message::MessageToolCall>{{.id = "a", .name = "ls"}, {.id = "b", .name = "ls"}};
  const auto answer = [](const std::string& id, std::string text) {
    return [id, text](Message& m) {
      for (auto& call : *m.toolCalls)
        if (call.id == id) call.result = MessageToolResult{.content = text};
    };
  };
  EXPECT_EQ(buffer.updateToolCalls(message.id, conversation, answer("a", "1")), std::nullopt);  // not pending
  buffer.upsert(message, conversation);
  EXPECT_EQ(buffer.updateToolCalls(message.id, conversation, answer("a", "1")), 2);
  EXPECT_EQ(buffer.updateToolCalls(message.id, conversation, answer("b", "2")), 3);
  EXPECT_EQ(buffer.setContent(message.id, conversation, "text"), 4);  // no tool-call change
  EXPECT_EQ(buffer.toolCallsToWrite(message.id, conversation, 2), std::nullopt);
  const auto calls = buffer.toolCallsToWrite(message.id, conversation, 3);
  ASSERT_TRUE(calls);
  ASSERT_EQ(calls->size(), 2u);
  EXPECT_EQ(calls->at(0).result->content, "1");
  EXPECT_EQ(calls->at(1).result->content, "2");
  EXPECT_EQ(buffer.contentToWrite(message.id, conversation, 4), "text");
  buffer.markPersisted(message.id, conversation, 4);
  EXPECT_EQ(buffer.toolCallsToWrite(message.id, conversation, 3), std::nullopt);  // no longer pending
  buffer.upsert(message, conversation);
  EXPECT_EQ(buffer.toolCallsToWrite(message.id, conversation, 3), std::nullopt);  // its record went with it
}

TEST(PendingMessageBufferTest, UpdatesOfMessagesThatAreNotPendingChangeNothing) {
  PendingMessageBuffer buffer;
  EXPECT_EQ(buffer.updateContent(messageUUID(1), conversation, "x"), std::nullopt);
  bool called = false;
  EXPECT_EQ(buffer.update(messageUUID(1), conversation, [&](Message&) { called = true; }), std::nullopt);
  EXPECT_FALSE(called);
  buffer.markPersisted(messageUUID(1), conversation, 1);
  EXPECT_TRUE(buffer.allMessages().empty());
  // No generation was created: the first upsert still gives 1.
  EXPECT_EQ(buffer.upsert(makeMessage(messageUUID(1), conversation, 1), conversation), 1);

  const auto result = buffer.update(messageUUID(1), conversation, [](Message& m) { m.isError = true; });
  ASSERT_TRUE(result);
  EXPECT_EQ(result->generation, 2);
  EXPECT_TRUE(buffer.messages(conversation).front().isError);
}

TEST(PendingMessageBufferTest, KeepsListsByTimeThenIdBytesAndReplacesInPlace) {
  PendingMessageBuffer buffer;
  buffer.upsert(makeMessage(messageUUID(5), conversation, 20), conversation);
  buffer.upsert(makeMessage(messageUUID(3), conversation, 30), conversation);
  buffer.upsert(makeMessage(messageUUID(9), conversation, 10), conversation);  // earlier: goes first
  buffer.upsert(makeMessage(messageUUID(2), conversation, 20), conversation);  // equal time: by id
  EXPECT_EQ(idsOf(buffer.messages(conversation)),
            (std::vector<UUID>{messageUUID(9), messageUUID(2), messageUUID(5), messageUUID(3)}));
  buffer.upsert(makeMessage(messageUUID(9), conversation, 99), conversation);  // moved in time, not in place
  EXPECT_EQ(idsOf(buffer.messages(conversation)).front(), messageUUID(9));

  const auto snapshot = buffer.messages(conversation);
  buffer.remove(messageUUID(2), conversation);
  EXPECT_EQ(snapshot.size(), 4u);  // a returned list is a copy
  EXPECT_EQ(buffer.messages(conversation).size(), 3u);
}

TEST(PendingMessageBufferTest, RemovalForgetsTheGenerationButKeepsPatches) {
  PendingMessageBuffer buffer;
  const auto message = makeMessage(messageUUID(1), conversation, 1);
  buffer.upsert(message, conversation);
  buffer.upsert(message, conversation);
  buffer.setToolResultPatch({MessageToolResult{"r"}, std::nullopt}, "a", message.id, conversation);
  buffer.remove(message.id, conversation);
  EXPECT_TRUE(buffer.messages(conversation).empty());
  EXPECT_EQ(buffer.toolResultPatches(conversation).size(), 1u);
  EXPECT_EQ(buffer.upsert(message, conversation), 1);
}

TEST(PendingMessageBufferTest, PatchesReplacePerToolCallAndLeaveNoEmptyKeys) {
  PendingMessageBuffer buffer;
  const Patch first{MessageToolResult{"one"}, std::nullopt};
  const Patch second{MessageToolResult{"two"}, std::string("userApproved")};
  buffer.setToolResultPatch(first, "a", messageUUID(1), conversation);
  buffer.setToolResultPatch(first, "b", messageUUID(1), conversation);
  buffer.setToolResultPatch(second, "a", messageUUID(1), conversation);
  auto patches = buffer.toolResultPatches(conversation);
  EXPECT_EQ(patches.at(messageUUID(1)).at("a"), second);
  EXPECT_EQ(patches.at(messageUUID(1)).at("b"), first);

  buffer.removeToolResultPatch("a", messageUUID(1), conversation);
  EXPECT_EQ(buffer.toolResultPatches(conversation).at(messageUUID(1)).size(), 1u);
  buffer.removeToolResultPatch("b", messageUUID(1), conversation);
  EXPECT_TRUE(buffer.toolResultPatches(conversation).empty());
  buffer.removeToolResultPatch("b", messageUUID(1), conversation);  // nothing there: no change

  buffer.setToolResultPatch(first, "a", messageUUID(1), conversation);
  buffer.setToolResultPatch(first, "a", messageUUID(2), conversation);
  buffer.removeToolResultPatches(messageUUID(1), conversation);
  EXPECT_EQ(buffer.toolResultPatches(conversation).count(messageUUID(2)), 1u);
  EXPECT_EQ(buffer.toolResultPatches(conversation).count(messageUUID(1)), 0u);
}

TEST(PendingMessageBufferTest, RemoveAllForgetsOneConversationOnly) {
  PendingMessageBuffer buffer;
  for (const auto& id : {conversation, otherConversation}) {
    buffer.upsert(makeMessage(messageUUID(1), id, 1), id);
    buffer.setToolResultPatch({MessageToolResult{"r"}, std::nullopt}, "a", messageUUID(2), id);
  }
  buffer.removeAll(conversation);
  EXPECT_TRUE(buffer.messages(conversation).empty());
  EXPECT_TRUE(buffer.toolResultPatches(conversation).empty());
  EXPECT_EQ(buffer.upsert(makeMessage(messageUUID(1), conversation, 1), conversation), 1);
  EXPECT_EQ(buffer.messages(otherConversation).size(), 1u);
  EXPECT_EQ(buffer.toolResultPatches(otherConversation).size(), 1u);
  EXPECT_EQ(buffer.allMessages().size(), 2u);
}
