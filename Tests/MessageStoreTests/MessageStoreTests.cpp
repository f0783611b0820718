#include <gtest/gtest.h>

#include <fstream>

#include "MessageStoreTestSupport.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "PluginMessageManager/MessageModel.hpp"

namespace fs = std::filesystem;
using namespace kivo::plugin_message_manager;
using kivo::platform::foundation::UUID;
using kivo::provider_message::Message;
using kivo::provider_message::MessageRole;
using kivo::provider_message::MessageToolCall;
using kivo::provider_message::MessageToolResult;
using kivo::test::makeMessage;
using kivo::test::messageUUID;
using kivo::test::StoreFixture;

using kivo::test::conversation;
using kivo::test::idsOf;
using kivo::test::otherConversation;

namespace {

std::vector<fs::path> movedAside(const fs::path& directory, const std::string& name) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(directory)) {
    if (entry.path().filename().string().starts_with(name + ".corrupt-")) found.push_back(entry.path());
  }
  return found;
}

std::string columnText(StoreFixture& fixture, const std::string& sql, int column = 0) {
  auto connection = fixture.store->container()->openConnection();
  auto statement = connection.prepare(sql);
  return statement.step() ? statement.column(column).text().value_or("<null>") : "<none>";
}

}  // namespace

TEST(MessageStoreOpenTest, CreatesTheFileAndTheIndexesTheReadsAndWritesUse) {
  StoreFixture fixture;
  EXPECT_EQ(fixture.store->databaseURL(), fixture.directory / "messages.sqlite");
  EXPECT_TRUE(fs::exists(fixture.store->databaseURL()));
  EXPECT_EQ(columnText(fixture,
                       "SELECT name FROM sqlite_master WHERE type = 'index' AND "
                       "name = 'ZMESSAGE_CONVERSATION_CREATED'"),
            "ZMESSAGE_CONVERSATION_CREATED");
  // The writes find their rows through it, not by reading the table.
  EXPECT_EQ(columnText(fixture, "EXPLAIN QUERY PLAN DELETE FROM ZMESSAGEMODEL WHERE ZID = 'x'", 3),
            "SEARCH ZMESSAGEMODEL USING INDEX ZMESSAGE_ID (ZID=?)");
  fixture.store->insert(makeMessage(messageUUID(1), conversation, 10));
  // A history read finds the rows it takes the details of through their own index, which a file
  // written before it gets at its next open. A second open keeps what was stored.
  std::vector<kivo::platform::persistence::Value> bindings;
  const auto details = "EXPLAIN QUERY PLAN SELECT Z_PK FROM ZMESSAGEMODEL WHERE " +
                       (kivo::platform::persistence::Predicate::equal("conversationId", conversation.uuidString()) &&
                        MessageModel::carriesDetails())
                           .sql(MessageModel::entity(), bindings);
  fixture.execute("DROP INDEX ZMESSAGE_DETAILS");
  fixture.store = std::make_unique<MessageStore>(fixture.directory);
  EXPECT_EQ(fixture.store->messageCount(conversation), 1);
  EXPECT_EQ(columnText(fixture, details, 3),
            "SEARCH ZMESSAGEMODEL USING INDEX ZMESSAGE_DETAILS (ZCONVERSATIONID=?)");
}

TEST(MessageStoreOpenTest, MovesAsideWhatItCannotUseAndRebuilds) {
  const auto parent = kivo::test::makeTempDirectory("messages");
  {
    // A regular file where the directory belongs.
    std::ofstream(parent / "store") << "not a directory";
    MessageStore store(parent / "store");
    EXPECT_TRUE(fs::is_directory(parent / "store"));
    ASSERT_EQ(movedAside(parent, "store").size(), 1u);
    std::ifstream kept(movedAside(parent, "store").front());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "not a directory");
  }
  {
    // A database file that is not a database, with its companions.
    const auto directory = parent / "damaged";
    fs::create_directories(directory);
    std::ofstream(directory / "messages.sqlite") << std::string(4096, 'x');
    std::ofstream(directory / "messages.sqlite-wal") << "wal";
    std::ofstream(directory / "messages.sqlite-shm") << "shm";
    MessageStore store(directory);
    EXPECT_EQ(movedAside(directory, "messages.sqlite").size(), 1u);
    EXPECT_EQ(movedAside(directory, "messages.sqlite-wal").size(), 1u);
    EXPECT_EQ(movedAside(directory, "messages.sqlite-shm").size(), 1u);
    EXPECT_EQ(store.messageCount(conversation), 0);
    store.insert(makeMessage(messageUUID(1), conversation, 1));
    EXPECT_EQ(store.messageCount(conversation), 1);
  }
}

TEST(MessageStoreOpenTest, AFileAnotherConnectionHoldsIsLeftAlone) {
  StoreFixture fixture;
  fixture.store->insert(makeMessage(messageUUID(1), conversation, 1));
  fixture.store.reset();
  {
    auto holder = kivo::platform::persistence::Connection::open(fixture.directory / "messages.sqlite");
    holder.execute("PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; DELETE FROM ZMESSAGEMODEL WHERE 0;");
    try {
      MessageStore store(fixture.directory, std::chrono::milliseconds(20));
      ADD_FAILURE() << "opened a file another connection holds";
    } catch (const MessageStoreError& error) {
      EXPECT_EQ(error.code(), MessageStoreError::Code::initializationFailed);
    }
    EXPECT_TRUE(movedAside(fixture.directory, "messages.sqlite").empty());
  }
  MessageStore store(fixture.directory);
  EXPECT_EQ(store.messageCount(conversation), 1);
}

TEST(MessageStoreTest, RoundTripsEveryStoredFieldAndKeepsToolResultsOutOfInserts) {
  StoreFixture fixture;
  auto message = makeMessage(messageUUID(1), conversation, 1700000000.25, MessageRole::assistant, "answer");
  message.turnID = messageUUID(2);
  message.metadata = {{"kivo.timelineEvent", "retry"}, {"k", "v"}};
  message.providerID = "p";
  message.modelName = "m";
  message.httpStatusCode = 429;
  message.inputTokenCount = 12;
  message.latencyMs = 1.5;
  message.toolCalls = std::vector<MessageToolCall>{
      {"call-1", "read", "{}", MessageToolResult{"done"}, std::nullopt, std::string("noRisk")}};
  fixture.store->insert(message);

  auto expected = message;
  expected.toolCalls->front().result.reset();
  EXPECT_EQ(fixture.store->message(message.id), expected);
  EXPECT_EQ(fixture.store->messages(conversation), std::vector<Message>{expected});
  EXPECT_EQ(columnText(fixture, "SELECT ZTOOLCALLSJSON FROM ZMESSAGEMODEL").find("result"), std::string::npos);
  EXPECT_EQ(columnText(fixture, "SELECT ZID FROM ZMESSAGEMODEL"), message.id.uuidString());
  EXPECT_EQ(columnText(fixture, "SELECT typeof(ZCREATEDAT) || typeof(ZISERROR) FROM ZMESSAGEMODEL"), "realinteger");
  EXPECT_EQ(fixture.store->message(messageUUID(3)), std::nullopt);
}

TEST(MessageStoreTest, DuplicateIdsAndUnreadableRows) {
  StoreFixture fixture;
  // A second insert of an id replaces its row.
  fixture.store->insert(makeMessage(messageUUID(1), conversation, 1, MessageRole::user, "first"));
  fixture.store->insert(makeMessage(messageUUID(1), conversation, 1, MessageRole::user, "second"));
  EXPECT_EQ(fixture.store->messageCount(conversation), 1);
  EXPECT_EQ(fixture.store->message(messageUUID(1))->content, "second");

  // A replacement the file refuses leaves the row it was to replace.
  fixture.execute("CREATE TRIGGER refuse BEFORE INSERT ON ZMESSAGEMODEL BEGIN SELECT RAISE(ABORT, 'full'); END");
  EXPECT_THROW(fixture.store->insert(makeMessage(messageUUID(1), conversation, 1, MessageRole::user, "third")),
               kivo::platform::persistence::PersistenceError);
  EXPECT_EQ(fixture.store->message(messageUUID(1))->content, "second");
  fixture.execute("DROP TRIGGER refuse");

  // Files written before may hold an id twice (an import still can): reads go on over them.
  {
    std::lock_guard guard(fixture.store->lock);
    fixture.store->importMessages({makeMessage(messageUUID(1), conversation, 1)}, {});
  }
  fixture.store->insert(makeMessage(messageUUID(2), conversation, 2, MessageRole::tool));
  fixture.execute("UPDATE ZMESSAGEMODEL SET ZROLE = 'Tool' WHERE ZID = '00000000-0000-0000-0000-000000000002'");
  EXPECT_EQ(fixture.store->messageCount(conversation), 3);  // still counted
  EXPECT_EQ(idsOf(fixture.store->messages(conversation)), (std::vector<UUID>{messageUUID(1), messageUUID(1)}));
  EXPECT_EQ(fixture.store->message(messageUUID(2)), std::nullopt);
  EXPECT_EQ(fixture.store->page(conversation, std::nullopt, true, 10).size(), 2u);
  {
    std::lock_guard guard(fixture.store->lock);
    EXPECT_EQ(fixture.store->messageTimeline(conversation).size(), 3u);  // the id still parses
  }
  // The next insert of the id leaves it once.
  fixture.store->insert(makeMessage(messageUUID(1), conversation, 1, MessageRole::user, "fourth"));
  EXPECT_EQ(idsOf(fixture.store->messages(conversation)), std::vector<UUID>{messageUUID(1)});
}

// The store's own tool-call texts are read without a document: every text, the written forms and
// each one cut short, with a byte changed or a space put in anywhere, reads as the full parse reads it.
TEST(MessageModelTest, ToolCallTextsReadAsTheFullParseReadsThem) {
  const auto parsed = [](const std::string& text) -> std::optional<std::vector<MessageToolCall>> {
    if (text == "null") return std::nullopt;
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_array()) return std::nullopt;
    try {
      return json.get<std::vector<MessageToolCall>>();
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };
  const MessageToolCall plain{.id = "call_1", .name = "read_file", .arguments = R"({"path":"Sources/main.cpp"})"};
  const MessageToolCall escaped{.id = "c\"2\\", .name = "run", .arguments = "{\"cmd\":\"a\\tb\\n/\"}\n\t\r\b\f/"};
  const MessageToolCall described{.id = "call_3",
                                  .name = "写文件",
                                  .arguments = "{\"text\":\"é 中文 😀\"}",
                                  .displayDescription = "",
                                  .authorizationState = "allowed"};
  const MessageToolCall controlled{.id = "call_4", .name = "x\x01\x1f", .arguments = "{}"};
  MessageToolCall answered = plain;
  answered.result = MessageToolResult{.content = "done"};
  std::vector<std::string> written;
  for (const auto& calls : std::vector<std::vector<MessageToolCall>>{
           {}, {plain}, {plain, escaped}, {described}, {plain, answered}, {MessageToolCall{}}, {controlled}}) {
    written.push_back(MessageModel::encodeToolCalls(calls).value());
  }
  std::vector<std::string> texts = {
      "null", "", "[", "]", "[]", "[] ", " []", "[{}]", "{}", "[null]", "[1]", "\"[]\"",
      R"([{"arguments":"a","id":"b","name":"c"}])",
      R"([{"arguments":"a","id":"b","name":"c"},])",
      R"([{"arguments":"a","id":"b","name":"c"}][])",
      R"([{"id":"b","arguments":"a","name":"c"}])",
      R"([{"arguments":"a","id":"b","id":"d","name":"c"}])",
      R"([{"arguments":"a","id":"b","name":"c","name":"e"}])",
      R"([{"arguments":"a","id":"b"}])",
      R"([{"arguments":{},"id":"b","name":"c"}])",
      R"([{"arguments":"a","id":"b","name":"c","extra":1}])",
      R"([{"arguments":"a","authorizationState":null,"id":"b","name":"c"}])",
      R"([{"arguments":"a","displayDescription":7,"id":"b","name":"c"}])",
      R"([{"arguments":"a\u00e9\ud83d\ude00","id":"\ud800","name":"c"}])",
      R"([{"arguments":"a\x","id":"b","name":"c"}])",
      "[{\"arguments\":\"\xC3\x28\",\"id\":\"b\",\"name\":\"c\"}]",
      "[{\"arguments\":\"\xC0\xAF\",\"id\":\"b\",\"name\":\"c\"}]",
      "[{\"arguments\":\"\xED\xA0\x80\",\"id\":\"b\",\"name\":\"c\"}]",
      "[{\"arguments\":\"\x7f\",\"id\":\"b\",\"name\":\"c\"}]",
  };
  for (const auto& text : written) {
    texts.push_back(text);
    for (std::size_t at = 0; at < text.size(); ++at) {
      texts.push_back(text.substr(0, at));
      texts.push_back(text.substr(0, at) + " " + text.substr(at));
      for (const char byte : {'"', '\\', ',', '}', ']', 'u', '\x01', '\xff'}) {
        auto changed = text;
        changed[at] = byte;
        texts.push_back(changed);
      }
    }
  }
  std::size_t read = 0;
  for (const auto& text : texts) {
    const auto expected = parsed(text);
    EXPECT_EQ(MessageModel::decodeToolCalls(text), expected) << text;
    if (expected) ++read;
  }
  EXPECT_EQ(MessageModel::decodeToolCalls(written[2]), (std::vector<MessageToolCall>{plain, escaped}));
  EXPECT_EQ(MessageModel::decodeToolCalls(written[3]), std::vector<MessageToolCall>{described});
  EXPECT_GT(read, written.size());  // changes that leave a list, not only failures
}

TEST(MessageStoreTest, PagesGoNewestFirstByCursorAndReturnOldestFirst) {
  StoreFixture fixture;
  for (int n = 1; n <= 5; ++n) {
    fixture.store->insert(makeMessage(messageUUID(n), conversation, n, n == 4 ? MessageRole::tool : MessageRole::user));
  }
  fixture.store->insert(makeMessage(messageUUID(99), otherConversation, 3));
  auto& store = *fixture.store;

  EXPECT_EQ(idsOf(store.page(conversation, messageUUID(5), true, 2)),
            (std::vector<UUID>{messageUUID(3), messageUUID(4)}));
  EXPECT_EQ(idsOf(store.page(conversation, messageUUID(5), false, 2)),
            (std::vector<UUID>{messageUUID(2), messageUUID(3)}));
  EXPECT_EQ(idsOf(store.page(conversation, std::nullopt, true, 2)),
            (std::vector<UUID>{messageUUID(4), messageUUID(5)}));
  EXPECT_TRUE(store.page(conversation, std::nullopt, true, 0).empty());
  EXPECT_TRUE(store.page(conversation, messageUUID(77), true, 5).empty());
  // A cursor of another conversation still gives its time (and its id for equal times).
  EXPECT_EQ(idsOf(store.page(conversation, messageUUID(99), true, 5)),
            (std::vector<UUID>{messageUUID(1), messageUUID(2), messageUUID(3)}));
  EXPECT_TRUE(store.hasMessages(conversation, messageUUID(2), true));
  EXPECT_FALSE(store.hasMessages(conversation, messageUUID(1), true));
}

TEST(MessageStoreTest, EqualTimesPageByIdTextSoPagesNeitherSkipNorRepeat) {
  StoreFixture fixture;
  // Ids whose digit runs differ in length: a numeric comparison would order "9…" before "10…".
  const auto nine = *UUID::parse("90000000-0000-0000-0000-000000000000");
  const auto ten = *UUID::parse("10000000-0000-0000-0000-000000000000");
  const auto a = *UUID::parse("A0000000-0000-0000-0000-000000000000");
  for (const auto& id : {nine, ten, a}) fixture.store->insert(makeMessage(id, conversation, 5));
  EXPECT_EQ(idsOf(fixture.store->page(conversation, a, true, 5)), (std::vector<UUID>{ten, nine}));
  EXPECT_EQ(idsOf(fixture.store->page(conversation, nine, true, 5)), (std::vector<UUID>{ten}));
  EXPECT_TRUE(fixture.store->page(conversation, ten, true, 5).empty());
  std::vector<UUID> walked;
  std::optional<UUID> cursor;
  for (auto page = fixture.store->page(conversation, cursor, true, 1); !page.empty();
       page = fixture.store->page(conversation, cursor, true, 1)) {
    walked.push_back(page.front().id);
    cursor = page.front().id;
  }
  EXPECT_EQ(walked, (std::vector<UUID>{a, nine, ten}));
}

TEST(MessageStoreTest, HasMessagesWithoutCursorNeedsMoreThanTen) {
  StoreFixture fixture;
  for (int n = 1; n <= 10; ++n) fixture.store->insert(makeMessage(messageUUID(n), conversation, n));
  EXPECT_FALSE(fixture.store->hasMessages(conversation, std::nullopt, true));
  fixture.store->insert(makeMessage(messageUUID(11), conversation, 11));
  EXPECT_TRUE(fixture.store->hasMessages(conversation, std::nullopt, true));
}

TEST(MessageStoreTest, ToolResultsAndToolCallsUpdateTheStoredList) {
  StoreFixture fixture;
  auto message = makeMessage(messageUUID(1), conversation, 1, MessageRole::assistant);
  message.toolCalls = std::vector<MessageToolCall>{
      {"a", "read", "{}", std::nullopt, std::nullopt, std::string("noRisk")}, {"b", "write", "{}"}};
  fixture.store->insert(message);
  auto& store = *fixture.store;
  const MessageToolResult result{"output"};

  EXPECT_TRUE(store.updateToolResult(message.id, "a", result, std::nullopt));
  auto calls = *store.message(message.id)->toolCalls;
  EXPECT_EQ(calls[0].result, result);
  EXPECT_EQ(calls[0].authorizationState, "noRisk");
  EXPECT_TRUE(store.updateToolResult(message.id, "a", result, std::string("userApproved")));
  EXPECT_EQ(store.message(message.id)->toolCalls->at(0).authorizationState, "userApproved");

  const auto before = store.message(message.id);
  EXPECT_FALSE(store.updateToolResult(message.id, "missing", result, std::nullopt));
  EXPECT_FALSE(store.updateToolResult(messageUUID(5), "a", result, std::nullopt));
  EXPECT_EQ(store.message(message.id), before);

  fixture.store->insert(makeMessage(messageUUID(2), conversation, 2));  // stored as "null"
  EXPECT_FALSE(store.updateToolResult(messageUUID(2), "a", result, std::nullopt));

  std::lock_guard guard(store.lock);
  EXPECT_TRUE(store.updateToolCalls(message.id, {{"c", "grep", "{}", result}}));
  EXPECT_TRUE(store.updateContent(message.id, "new"));
  EXPECT_FALSE(store.updateContent(messageUUID(5), "new"));
}

TEST(MessageStoreTest, DeletesInBatchesWithinTheConversation) {
  StoreFixture fixture;
  std::vector<UUID> ids;
  for (int n = 1; n <= 450; ++n) ids.push_back(messageUUID(n));
  {
    std::lock_guard guard(fixture.store->lock);
    std::vector<Message> messages;
    for (const auto& id : ids) messages.push_back(makeMessage(id, conversation, 1));
    messages.push_back(makeMessage(messageUUID(451), conversation, 1));
    messages.push_back(makeMessage(messageUUID(1), otherConversation, 1));  // same id, other conversation
    fixture.store->importMessages(messages, {});
  }
  EXPECT_TRUE(fixture.store->deleteMessages(ids, conversation));
  EXPECT_EQ(idsOf(fixture.store->messages(conversation)), std::vector<UUID>{messageUUID(451)});
  EXPECT_EQ(fixture.store->messageCount(otherConversation), 1);
  EXPECT_TRUE(fixture.store->deleteMessages({}, conversation));

  EXPECT_TRUE(fixture.store->deleteAll(conversation));
  EXPECT_EQ(fixture.store->messageCount(conversation), 0);
  EXPECT_EQ(fixture.store->messageCount(otherConversation), 1);
  std::lock_guard guard(fixture.store->lock);
  EXPECT_TRUE(fixture.store->deleteMessage(messageUUID(1)));
  EXPECT_FALSE(fixture.store->deleteMessage(messageUUID(1)));
}

TEST(MessageStoreTest, TimelineFirstUserMessageAndIds) {
  StoreFixture fixture;
  auto& store = *fixture.store;
  store.insert(makeMessage(messageUUID(3), conversation, 1, MessageRole::user, " \n\t "));
  store.insert(makeMessage(messageUUID(2), conversation, 2, MessageRole::assistant, "hello"));
  store.insert(makeMessage(messageUUID(4), conversation, 3, MessageRole::user, "  first  "));
  store.insert(makeMessage(messageUUID(1), conversation, 3, MessageRole::user, ""));
  std::lock_guard guard(store.lock);
  EXPECT_EQ(store.firstUserMessage(conversation)->id, messageUUID(4));
  EXPECT_EQ(store.firstUserMessage(otherConversation), std::nullopt);
  const auto timeline = store.messageTimeline(conversation);
  ASSERT_EQ(timeline.size(), 4u);
  EXPECT_EQ(timeline[0].id, messageUUID(3));
  EXPECT_EQ(timeline[2].id, messageUUID(1));  // equal times by id text
  EXPECT_EQ(timeline[3].createdAt.timeIntervalSince1970(), 3);
  EXPECT_EQ(store.allMessageIDs(), (std::set<UUID>{messageUUID(1), messageUUID(2), messageUUID(3), messageUUID(4)}));
  // A table that cannot be read gives no ids, which is not the empty set of a store without rows.
  store.container()
      ->openConnection(kivo::platform::persistence::OpenMode::readWrite)
      .execute("ALTER TABLE ZMESSAGEMODEL RENAME TO ZELSEWHERE");
  EXPECT_EQ(store.allMessageIDs(), std::nullopt);
}

TEST(MessageStoreTest, ImportSkipsKnownIdsAndSavesOnce) {
  StoreFixture fixture;
  std::lock_guard guard(fixture.store->lock);
  const std::vector<Message> messages{makeMessage(messageUUID(1), conversation, 1),
                                      makeMessage(messageUUID(2), conversation, 2),
                                      makeMessage(messageUUID(2), conversation, 2)};
  auto result = fixture.store->importMessages(messages, {messageUUID(1)});
  EXPECT_EQ(result.inserted, 2u);
  EXPECT_EQ(result.insertedIDs, (std::vector<UUID>{messageUUID(2), messageUUID(2)}));
  result = fixture.store->importMessages(messages, {messageUUID(1), messageUUID(2)});
  EXPECT_EQ(result.inserted, 0u);
  EXPECT_TRUE(result.insertedIDs.empty());
  EXPECT_EQ(fixture.store->allMessageIDs(), std::set<UUID>{messageUUID(2)});
}
