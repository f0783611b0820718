#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Json/Json.hpp"
#include "ProviderMessageSender/MessageSendCommit.hpp"
#include "ProviderMessageSender/PendingChatMessage.hpp"

using namespace kivo::provider_message_sender;
using kivo::platform::foundation::UUID;
using kivo::provider_message::CollapsedContentBlock;
using kivo::provider_message::UserFileAttachment;
using kivo::provider_message::UserImageAttachment;
namespace json = kivo::platform::json;

namespace {

const UUID entryID = *UUID::parse("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
const UUID conversation = *UUID::parse("11111111-2222-4333-8444-555555555555");
const UUID imageID = *UUID::parse("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");
const UUID fileID = *UUID::parse("12345678-90AB-4CDE-8F01-234567890ABC");

PendingChatMessage plainEntry() {
  return PendingChatMessage{.id = entryID, .conversationID = conversation, .content = "hello"};
}

std::string write(const PendingChatMessage& message) { return json::dump(json::OrderedJson(message)); }

PendingChatMessage read(std::string_view text) { return json::decode<PendingChatMessage>(json::parseOrdered(text)); }

// A stored element with every required member; `extra` is spliced in before the closing brace.
std::string storedElement(const std::string& extra = "") {
  return R"({"id":"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d","conversationID":"11111111-2222-4333-8444-555555555555",)"
         R"("content":"hi","imageAttachments":[],"fileAttachments":[],"collapsedBlocks":[])" +
         extra + "}";
}

TEST(PendingChatMessageJson, WritesMembersInOrderWithUpperCaseIdsAndEmptyLists) {
  EXPECT_EQ(write(plainEntry()),
            R"({"id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","conversationID":"11111111-2222-4333-8444-555555555555",)"
            R"("content":"hello","imageAttachments":[],"fileAttachments":[],"collapsedBlocks":[]})");
}

TEST(PendingChatMessageJson, FullEntryRoundTripsWithNestedFormsAndMetadataLast) {
  PendingChatMessage entry = plainEntry();
  entry.imageAttachments = {UserImageAttachment{.id = imageID, .mimeType = "image/png", .base64Data = "iVBO"}};
  entry.fileAttachments = {
      UserFileAttachment{.id = fileID, .fileName = "a.txt", .mimeType = "text/plain", .textContent = "body"}};
  entry.collapsedBlocks = {CollapsedContentBlock{.start = 1, .length = 3, .title = "Paste"}};
  entry.attachmentMetadata = std::map<std::string, std::string>{{"imageAttachments", "[]"}, {"fileAttachments", "[]"}};

  const std::string text = write(entry);
  const auto parsed = json::parseOrdered(text);
  std::vector<std::string> keys;
  for (auto member = parsed.begin(); member != parsed.end(); ++member) keys.push_back(member.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "conversationID", "content", "imageAttachments", "fileAttachments",
                                            "collapsedBlocks", "attachmentMetadata"}));
  EXPECT_EQ(parsed["imageAttachments"][0]["id"], "AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");
  EXPECT_EQ(parsed["collapsedBlocks"][0]["title"], "Paste");
  EXPECT_EQ(read(text), entry);
}

TEST(PendingChatMessageJson, AbsentAndEmptyMetadataStayDistinct) {
  const PendingChatMessage absent = plainEntry();
  PendingChatMessage empty = plainEntry();
  empty.attachmentMetadata = std::map<std::string, std::string>{};

  EXPECT_EQ(write(absent).find("attachmentMetadata"), std::string::npos);
  EXPECT_NE(write(empty).find(R"("attachmentMetadata":{})"), std::string::npos);
  EXPECT_EQ(read(write(absent)).attachmentMetadata, std::nullopt);
  EXPECT_EQ(read(write(empty)).attachmentMetadata, (std::map<std::string, std::string>{}));
  EXPECT_NE(read(write(absent)), read(write(empty)));
  EXPECT_EQ(read(storedElement(R"(,"attachmentMetadata":null)")).attachmentMetadata, std::nullopt);
}

TEST(PendingChatMessageJson, ReadsLowerCaseIdsAndIgnoresUnknownMembers) {
  const PendingChatMessage entry = read(storedElement(R"(,"conversationId":"x","future":[1,2])"));
  EXPECT_EQ(entry.id, entryID);
  EXPECT_EQ(entry.conversationID, conversation);
  EXPECT_EQ(entry.content, "hi");
}

TEST(PendingChatMessageJson, RejectsMissingNullOrMistypedMembers) {
  const std::string full = storedElement();
  struct Case {
    std::string name;
    std::string text;
  };
  auto without = [&](const std::string& member) {
    nlohmann::ordered_json value = json::parseOrdered(full);
    value.erase(member);
    return json::dump(value);
  };
  auto with = [&](const std::string& member, nlohmann::ordered_json replacement) {
    nlohmann::ordered_json value = json::parseOrdered(full);
    value[member] = std::move(replacement);
    return json::dump(value);
  };
  std::vector<Case> cases;
  for (const char* member :
       {"id", "conversationID", "content", "imageAttachments", "fileAttachments", "collapsedBlocks"}) {
    cases.push_back({std::string("missing ") + member, without(member)});
    cases.push_back({std::string("null ") + member, with(member, nullptr)});
  }
  cases.push_back({"bad uuid", with("id", "not-a-uuid")});
  cases.push_back({"content number", with("content", 3)});
  cases.push_back({"list as object", with("collapsedBlocks", nlohmann::ordered_json::object())});
  cases.push_back({"bad nested element", with("imageAttachments", json::parseOrdered(R"([{"id":"x"}])"))});
  cases.push_back({"metadata array", with("attachmentMetadata", nlohmann::ordered_json::array())});
  cases.push_back({"metadata non-string value", with("attachmentMetadata", json::parseOrdered(R"({"k":1})"))});
  cases.push_back({"key spelled in another case", [&] {
                     nlohmann::ordered_json value = json::parseOrdered(without("conversationID"));
                     value["conversationId"] = "11111111-2222-4333-8444-555555555555";
                     return json::dump(value);
                   }()});
  cases.push_back({"not an object", "[]"});
  for (const auto& testCase : cases) {
    EXPECT_THROW(read(testCase.text), json::JsonError) << testCase.name;
  }
}

TEST(PendingChatMessageJson, ErrorNamesTheFailingMember) {
  try {
    nlohmann::ordered_json value = json::parseOrdered(storedElement());
    value.erase("collapsedBlocks");
    read(json::dump(value));
    FAIL() << "expected a decoding error";
  } catch (const json::JsonError& error) {
    EXPECT_EQ(error.codingPath(), "collapsedBlocks");
  }
}

TEST(PendingChatMessageJson, OneBadElementFailsTheWholeQueue) {
  const std::string queue = "[" + storedElement() + "," + storedElement() + "]";
  EXPECT_EQ(json::decode<std::vector<PendingChatMessage>>(json::parseOrdered(queue)).size(), 2u);

  nlohmann::ordered_json bad = json::parseOrdered(storedElement());
  bad.erase("fileAttachments");
  const std::string broken = "[" + storedElement() + "," + json::dump(bad) + "]";
  EXPECT_THROW(json::decode<std::vector<PendingChatMessage>>(json::parseOrdered(broken)), json::JsonError);
}

TEST(MessageSendCommitTest, QueuedAndWrittenCommitsDiffer) {
  const MessageSendCommit queued{.conversationID = conversation};
  const MessageSendCommit written{.conversationID = conversation, .userMessageID = entryID};
  EXPECT_TRUE(queued.isQueued());
  EXPECT_FALSE(written.isQueued());
  EXPECT_NE(queued, written);
}

}  // namespace
