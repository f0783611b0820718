#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "MessageStoreTestSupport.hpp"
#include "Platform/Persistence/ModelContext.hpp"
#include "PluginMessageManager/MessageModel.hpp"

using namespace kivo::plugin_message_manager;
using kivo::provider_message::Message;
using kivo::provider_message::MessageRole;
using kivo::provider_message::MessageToolCall;
using kivo::provider_message::MessageToolResult;
using kivo::test::conversation;
using kivo::test::makeMessage;
using kivo::test::messageUUID;
using kivo::test::otherConversation;
using kivo::test::StoreFixture;

namespace {

Message withCalls(Message message) {
  message.role = MessageRole::assistant;
  message.toolCalls = std::vector<MessageToolCall>{{.id = "c1", .name = "read_file", .arguments = "{}"},
                                                   {.id = "c2", .name = "grep", .arguments = "{}"}};
  return message;
}

// What a store that has kept nothing reads from the same file.
std::vector<Message> freshRead(const StoreFixture& fixture, const kivo::platform::foundation::UUID& conversationID) {
  MessageStore cold(fixture.directory);
  return cold.messages(conversationID);
}

// The messages a kept list shows, by value.
std::vector<Message> values(const ResidentMessages& kept) {
  std::vector<Message> messages;
  for (const auto& message : kept.messages) messages.push_back(*message);
  return messages;
}

// What the model's record gives for the conversation's rows, in the order of their time.
std::vector<Message> recordRead(const StoreFixture& fixture, const kivo::platform::foundation::UUID& conversationID) {
  std::vector<Message> expected;
  std::lock_guard guard(fixture.store->lock);
  kivo::platform::persistence::ModelContext context(fixture.store->container());
  const auto rows = MessageModel::fetch(
      context, {kivo::platform::persistence::Predicate::equal("conversationId", conversationID.uuidString()),
                {{"createdAt"}},
                std::nullopt,
                {}});
  for (const auto& row : rows)
    if (auto message = row.toMessage()) expected.push_back(std::move(*message));
  return expected;
}

}  // namespace

// After every kind of write the kept history is what a fresh read of the file gives, and a list
// handed out before the write is left as it was.
TEST(MessageStoreResidentTest, KeptHistoryFollowsEveryWrite) {
  struct Case {
    const char* name;
    std::function<void(StoreFixture&)> write;
  };
  const std::vector<Case> cases{
      {"a new message", [](StoreFixture& f) { f.store->insert(makeMessage(messageUUID(9), conversation, 150)); }},
      {"a newest message", [](StoreFixture& f) { f.store->insert(makeMessage(messageUUID(9), conversation, 900)); }},
      {"a message of an existing time",
       [](StoreFixture& f) { f.store->insert(makeMessage(messageUUID(0), conversation, 200)); }},
      {"a message written again",
       [](StoreFixture& f) {
         f.store->insert(makeMessage(messageUUID(2), conversation, 200, MessageRole::user, "again"));
       }},
      {"a message moved from another conversation",
       [](StoreFixture& f) { f.store->insert(makeMessage(messageUUID(20), conversation, 250)); }},
      {"a message moved to another conversation",
       [](StoreFixture& f) { f.store->insert(makeMessage(messageUUID(2), otherConversation, 250)); }},
      {"content",
       [](StoreFixture& f) {
         std::lock_guard guard(f.store->lock);
         f.store->updateContent(messageUUID(1), "edited");
       }},
      {"tool calls",
       [](StoreFixture& f) {
         std::lock_guard guard(f.store->lock);
         f.store->updateToolCalls(messageUUID(3), {{.id = "c9", .name = "glob", .arguments = "{}"}});
       }},
      {"a tool result",
       [](StoreFixture& f) {
         f.store->updateToolResult(messageUUID(3), "c2", MessageToolResult{.content = "done"}, std::string("allowed"));
       }},
      {"one message deleted",
       [](StoreFixture& f) {
         std::lock_guard guard(f.store->lock);
         f.store->deleteMessage(messageUUID(2));
       }},
      {"messages deleted",
       [](StoreFixture& f) {
         f.store->deleteMessages({messageUUID(1), messageUUID(3)}, conversation);
       }},
      {"every message deleted", [](StoreFixture& f) { f.store->deleteAll(conversation); }},
      {"messages imported",
       [](StoreFixture& f) {
         std::lock_guard guard(f.store->lock);
         f.store->importMessages({makeMessage(messageUUID(30), conversation, 120)}, {});
       }},
      {"a row written by another connection",
       [](StoreFixture& f) {
         f.execute("UPDATE ZMESSAGEMODEL SET ZCONTENT = 'outside' WHERE ZID = '" + messageUUID(1).uuidString() + "'");
       }},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    StoreFixture fixture;
    fixture.store->insert(makeMessage(messageUUID(1), conversation, 100));
    fixture.store->insert(makeMessage(messageUUID(2), conversation, 200, MessageRole::assistant));
    fixture.store->insert(withCalls(makeMessage(messageUUID(3), conversation, 300)));
    fixture.store->insert(makeMessage(messageUUID(20), otherConversation, 250));
    const auto before = fixture.store->residentMessages(conversation);
    const auto beforeMessages = values(*before);
    (void)fixture.store->residentMessages(otherConversation);

    testCase.write(fixture);

    EXPECT_EQ(fixture.store->messages(conversation), freshRead(fixture, conversation));
    EXPECT_EQ(fixture.store->messages(otherConversation), freshRead(fixture, otherConversation));
    EXPECT_EQ(values(*before), beforeMessages);
  }
}

// The one-pass merge of the manager relies on `ordered`: an id stored twice clears it, and rows of
// equal times come in the database's order.
TEST(MessageStoreResidentTest, OrderedOnlyForTimeAndIdOrderWithoutRepeats) {
  StoreFixture fixture;
  fixture.store->insert(makeMessage(messageUUID(1), conversation, 100));
  fixture.store->insert(makeMessage(messageUUID(2), conversation, 200));
  EXPECT_TRUE(fixture.store->residentMessages(conversation)->ordered);
  fixture.store->insert(makeMessage(messageUUID(4), conversation, 300));
  fixture.store->insert(makeMessage(messageUUID(3), conversation, 300));
  fixture.store->insert(makeMessage(messageUUID(5), conversation, 300));
  EXPECT_EQ(fixture.store->messages(conversation), freshRead(fixture, conversation));

  StoreFixture repeated;
  repeated.store->insert(makeMessage(messageUUID(1), conversation, 100));
  repeated.execute(
      "INSERT INTO ZMESSAGEMODEL (Z_ENT, Z_OPT, ZID, ZCONVERSATIONID, ZROLE, ZCONTENT, ZCREATEDAT, ZISERROR) "
      "SELECT Z_ENT, Z_OPT, ZID, ZCONVERSATIONID, ZROLE, 'twice', ZCREATEDAT + 5, ZISERROR FROM ZMESSAGEMODEL");
  const auto kept = repeated.store->residentMessages(conversation);
  EXPECT_EQ(kept->messages.size(), 2u);
  EXPECT_FALSE(kept->ordered);

  // A long history, whose ids meet in the check's slots: 3 000 distinct ids, then one of them again.
  StoreFixture longer;
  longer.store->insert(makeMessage(messageUUID(0), conversation, 0));
  longer.execute(
      "WITH RECURSIVE n(v) AS (SELECT 1 UNION ALL SELECT v + 1 FROM n WHERE v < 3000) "
      "INSERT INTO ZMESSAGEMODEL (Z_ENT, Z_OPT, ZID, ZCONVERSATIONID, ZROLE, ZCONTENT, ZCREATEDAT, ZISERROR) "
      "SELECT Z_ENT, Z_OPT, printf('00000000-0000-0000-0000-%012d', v), ZCONVERSATIONID, ZROLE, ZCONTENT, "
      "ZCREATEDAT + v, ZISERROR FROM ZMESSAGEMODEL, n");
  EXPECT_EQ(longer.store->residentMessages(conversation)->messages.size(), 3001u);
  EXPECT_TRUE(longer.store->residentMessages(conversation)->ordered);
  longer.execute(
      "INSERT INTO ZMESSAGEMODEL (Z_ENT, Z_OPT, ZID, ZCONVERSATIONID, ZROLE, ZCONTENT, ZCREATEDAT, ZISERROR) "
      "SELECT Z_ENT, Z_OPT, ZID, ZCONVERSATIONID, ZROLE, 'twice', 5000, ZISERROR FROM ZMESSAGEMODEL "
      "WHERE ZID = '00000000-0000-0000-0000-000000001500'");
  const auto again = longer.store->residentMessages(conversation);
  EXPECT_EQ(again->messages.size(), 3002u);
  EXPECT_FALSE(again->ordered);
}

// A write to a history a reader still holds copies the list, not its messages: the unchanged ones
// are the very messages the reader holds.
TEST(MessageStoreResidentTest, AChangedCopySharesTheUnchangedMessages) {
  StoreFixture fixture;
  for (int n = 1; n <= 3; ++n) fixture.store->insert(makeMessage(messageUUID(n), conversation, 100 * n));
  const auto held = fixture.store->residentMessages(conversation);
  fixture.store->insert(makeMessage(messageUUID(9), conversation, 900));
  {
    std::lock_guard guard(fixture.store->lock);
    fixture.store->updateContent(messageUUID(2), "edited");
  }
  const auto changed = fixture.store->residentMessages(conversation);
  ASSERT_EQ(held->messages.size(), 3u);
  ASSERT_EQ(changed->messages.size(), 4u);
  EXPECT_EQ(changed->messages[0], held->messages[0]);
  EXPECT_NE(changed->messages[1], held->messages[1]);
  EXPECT_EQ(changed->messages[1]->content, "edited");
  EXPECT_EQ(held->messages[1]->content, makeMessage(messageUUID(2), conversation, 200).content);
  EXPECT_EQ(changed->messages[2], held->messages[2]);
}

// The kept history reads each row straight from the statement; it gives what the model's record
// gives for the same rows, whatever odd values the file holds (absent and foreign kinds in any
// column, unreadable metadata and tool calls, rows without a readable id or role).
TEST(MessageStoreResidentTest, ReadsEveryRowAsTheRecordReadsIt) {
  StoreFixture fixture;
  Message full = withCalls(makeMessage(messageUUID(1), conversation, 100.25, MessageRole::assistant, "answer"));
  full.turnID = messageUUID(50);
  full.metadata = {{"kivo.timelineEvent", "{}"}, {"note", "x"}};
  full.isError = true;
  full.providerID = "openai";
  full.modelName = "gpt-4o";
  full.rawErrorDetail = "detail";
  full.httpStatusCode = 429;
  full.httpBody = "{\"error\":1}";
  full.renderKind = "markdown";
  full.preferredRendererID = "renderer";
  full.toolCallID = "call";
  full.reasoningContent = "thinking";
  full.thinkingSignature = "signature";
  full.inputTokenCount = 3000000000;
  full.outputTokenCount = 20;
  full.cachedInputTokenCount = 30;
  full.cacheWriteInputTokenCount = 40;
  full.cacheTotalInputTokenCount = 50;
  full.responseID = "response";
  full.requestID = "request";
  full.rawResponseJSON = "{}";
  full.rawStreamEventsJSON = "[]";
  full.stopReason = "stop";
  full.latencyMs = 1.5;
  full.timeToFirstTokenMs = 2.5;
  full.streamingDurationMs = 3.5;
  fixture.store->insert(full);
  for (int number = 2; number <= 14; ++number)
    fixture.store->insert(makeMessage(messageUUID(number), conversation, 100 + number));
  const auto where = [](int number) { return " WHERE ZID = '" + messageUUID(number).uuidString() + "';"; };
  fixture.execute(
      "UPDATE ZMESSAGEMODEL SET ZCREATEDAT = 102, ZISERROR = 1.5, ZINPUTTOKENCOUNT = 'many'" + where(2) +
      "UPDATE ZMESSAGEMODEL SET ZMETADATAJSON = '{\"a\":1}', ZTOOLCALLSJSON = '[]', ZTOOLCALLID = 'c'" + where(3) +
      "UPDATE ZMESSAGEMODEL SET ZMETADATAJSON = '{not json', ZTOOLCALLSJSON = '[{'" + where(4) +
      "UPDATE ZMESSAGEMODEL SET ZMETADATAJSON = '[]', ZTOOLCALLSJSON = '[{\"bad\":1}]'" + where(5) +
      "UPDATE ZMESSAGEMODEL SET ZMETADATAJSON = NULL, ZTOOLCALLSJSON = NULL, ZCONTENT = NULL" + where(6) +
      "UPDATE ZMESSAGEMODEL SET ZTURNID = 'not a uuid', ZPROVIDERID = X'41', ZHTTPSTATUSCODE = 2.5" + where(7) +
      "UPDATE ZMESSAGEMODEL SET ZROLE = 'Tool'" + where(8) + "UPDATE ZMESSAGEMODEL SET ZID = 'nope'" + where(9) +
      "UPDATE ZMESSAGEMODEL SET ZCREATEDAT = 'soon', ZLATENCYMS = 7" + where(10) +
      "UPDATE ZMESSAGEMODEL SET ZMETADATAJSON = '{\"k\":\"v\"}', ZTOOLCALLSJSON = 'null ', ZTOOLCALLID = 5" + where(11) +
      "UPDATE ZMESSAGEMODEL SET ZCONTENT = X'00ff', ZROLE = NULL" + where(12) +
      "UPDATE ZMESSAGEMODEL SET ZCONVERSATIONID = NULL" + where(13) +
      "UPDATE ZMESSAGEMODEL SET ZCREATEDAT = NULL, ZCONTENT = 42" + where(14));

  const auto expected = recordRead(fixture, conversation);
  // Rows 8, 9 and 12 have no role or id to read, row 13 stands in no conversation.
  ASSERT_EQ(expected.size(), 10u);
  EXPECT_EQ(expected[1], full);
  const auto kept = values(*fixture.store->residentMessages(conversation));
  EXPECT_EQ(kept, expected);
}

// A long history is read as a short one is, and a message of it that a reader still holds stays as
// it was read after the list, the store and the reads that come next are gone.
TEST(MessageStoreResidentTest, AHeldMessageOfALongHistoryOutlivesItsList) {
  StoreFixture fixture;
  constexpr int count = 1600;
  std::vector<Message> written;
  for (int number = 1; number <= count; ++number) {
    const auto role = number % 2 == 0 ? MessageRole::assistant : MessageRole::user;
    written.push_back(makeMessage(messageUUID(number), conversation, number, role, "message " + std::to_string(number)));
  }
  std::vector<Message> other;
  for (int number = 1; number <= count; ++number)
    other.push_back(makeMessage(messageUUID(count + number), otherConversation, number, MessageRole::user, "other"));
  {
    std::lock_guard guard(fixture.store->lock);
    fixture.store->importMessages(written, {});
    fixture.store->importMessages(other, {});
  }

  auto held = fixture.store->residentMessages(conversation);
  EXPECT_EQ(values(*held), written);
  const std::vector<std::size_t> indexes{0, 700, count - 1};
  std::vector<std::shared_ptr<const Message>> kept;
  for (const auto index : indexes) kept.push_back(held->messages[index]);
  held.reset();
  fixture.store.reset();
  for (int read = 0; read < 3; ++read) {
    MessageStore again(fixture.directory);
    EXPECT_EQ(again.residentMessages(otherConversation)->messages.size(), static_cast<std::size_t>(count));
  }
  for (std::size_t n = 0; n < indexes.size(); ++n) EXPECT_EQ(*kept[n], written[indexes[n]]);
}

// A history of several thousand rows is made into messages a batch at a time, on more than one
// thread: it reads as the record reads it, in time order, with the rows no message can be made of
// left out wherever they fall and each row's details on its own message, although the rows were
// written newest first, so their keys run against their times.
TEST(MessageStoreResidentTest, ALongHistoryReadsAsTheRecordReadsIt) {
  StoreFixture fixture;
  constexpr int count = 2600;
  std::vector<Message> written;
  for (int number = count; number >= 1; --number) {
    auto message = makeMessage(messageUUID(number), conversation, number,
                               number % 2 == 0 ? MessageRole::assistant : MessageRole::user, std::to_string(number));
    if (number % 5 == 0) {
      message.providerID = "provider " + std::to_string(number);
      message.inputTokenCount = number;
      message.latencyMs = number / 4.0;
    }
    if (number % 7 == 0) message = withCalls(std::move(message));
    written.push_back(std::move(message));
  }
  {
    std::lock_guard guard(fixture.store->lock);
    fixture.store->importMessages(written, {});
  }
  // Unreadable rows at the edges of batches and inside them.
  std::string unreadable;
  for (const int number : {1, 2, 512, 513, 1024, 1700, 2599, 2600})
    unreadable += "UPDATE ZMESSAGEMODEL SET ZID = 'nope' WHERE ZID = '" + messageUUID(number).uuidString() + "';";
  fixture.execute(unreadable);

  const auto expected = recordRead(fixture, conversation);
  ASSERT_EQ(expected.size(), static_cast<std::size_t>(count - 8));
  EXPECT_EQ(expected[2].providerID, "provider 5");
  const auto kept = fixture.store->residentMessages(conversation);
  EXPECT_EQ(values(*kept), expected);
  EXPECT_TRUE(kept->ordered);
}

// The helper that makes a long history's messages can still be looking for a batch when the reader
// has gathered them all and gone on: every read ends whole, however the two meet. Histories of
// several lengths, so that the two finish their last batches at every distance apart.
TEST(MessageStoreResidentTest, ReadsOfALongHistoryEndWhateverTheHelperDoes) {
  StoreFixture fixture;
  std::vector<kivo::platform::foundation::UUID> conversations;
  std::vector<Message> written;
  for (int length = 0; length < 8; ++length) {
    conversations.push_back(messageUUID(100000 + length));
    for (int number = 0; number < 1030 + 40 * length; ++number)
      written.push_back(
          makeMessage(messageUUID(length * 10000 + number), conversations.back(), number, MessageRole::user, "m"));
  }
  {
    std::lock_guard guard(fixture.store->lock);
    fixture.store->importMessages(written, {});
  }
  for (int read = 0; read < 60; ++read) {
    MessageStore again(fixture.directory);
    for (std::size_t length = 0; length < conversations.size(); ++length) {
      ASSERT_EQ(again.residentMessages(conversations[length])->messages.size(), 1030 + 40 * length) << read;
    }
  }
}
