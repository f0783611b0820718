#include <gtest/gtest.h>

#include "ProviderACP/ContentBlock.hpp"
#include "ProviderACP/ToolCallUpdate.hpp"
#include "WireTestSupport.hpp"

namespace kivo::provider_acp {
namespace {

using test::decode;
using test::decodeFailure;
using test::encode;
using test::json;

TEST(ContentBlockTest, ReadsAndWritesEachVariant) {
  const struct {
    const char* text;
    ContentBlock expected;
    const char* written;
  } cases[] = {
      {R"({"type":"text","text":"hi"})", ContentBlock::text("hi"), R"({"type":"text","text":"hi"})"},
      {R"({"type":"text","text":"hi","annotations":null})", ContentBlock::text("hi"), R"({"type":"text","text":"hi"})"},
      {R"({"type":"text","text":"hi","annotations":{}})",
       {ContentBlock::Text{"hi", Annotations{}}},
       R"({"type":"text","text":"hi","annotations":{}})"},
      {R"({"type":"text","text":"","annotations":{"audience":["user"],"priority":1}})",
       {ContentBlock::Text{"", Annotations{std::vector<std::string>{"user"}, 1.0}}},
       R"({"type":"text","text":"","annotations":{"audience":["user"],"priority":1.0}})"},
      {R"({"type":"image","mimeType":"image/png","data":"!!","uri":null})",
       {ContentBlock::Image{"image/png", "!!"}},
       R"({"type":"image","mimeType":"image/png","data":"!!"})"},
      {R"({"type":"audio","mimeType":"audio/wav","data":"AA","uri":"file:///x","text":"t"})",
       {ContentBlock::Audio{"audio/wav", "AA"}},
       R"({"type":"audio","mimeType":"audio/wav","data":"AA"})"},
      {R"({"type":"resource","resource":{"uri":"file:///a","mimeType":"text/plain"}})",
       {ContentBlock::Resource{EmbeddedResource{"file:///a", std::nullopt, std::nullopt, "text/plain"}}},
       R"({"type":"resource","resource":{"uri":"file:///a","mimeType":"text/plain"}})"},
      {R"({"type":"resource","resource":{"uri":"u","text":"t","blob":"b"}})",
       {ContentBlock::Resource{EmbeddedResource{"u", "t", "b"}}},
       R"({"type":"resource","resource":{"uri":"u","text":"t","blob":"b"}})"},
      {R"({"type":"resource_link","uri":"file:///a","name":"a","size":2048})",
       {ContentBlock::ResourceLink{"file:///a", "a", std::nullopt, std::nullopt, std::nullopt, 2048}},
       R"({"type":"resource_link","uri":"file:///a","name":"a","size":2048})"},
  };
  for (const auto& c : cases) {
    const auto block = decode<ContentBlock>(c.text);
    EXPECT_EQ(block, c.expected) << c.text;
    EXPECT_EQ(encode(block), json(c.written)) << c.text;
  }
}

TEST(ContentBlockTest, Failures) {
  const struct {
    const char* text;
    const char* message;  // empty: a generic reading error
  } cases[] = {
      {R"({"type":"Text","text":"a"})", "未知 ContentBlock type：Text"},
      {R"({"type":"resourceLink","uri":"u","name":"n"})", "未知 ContentBlock type：resourceLink"},
      {R"({"text":"a"})", ""},
      {R"({"type":"nope","annotations":5})", ""},
      {R"({"type":"nope","annotations":{"priority":true}})", ""},
      {R"({"type":"text","text":"a","annotations":{"audience":[1]}})", ""},
      {R"({"type":"resource_link","uri":"u"})", ""},
      {R"({"type":"resource_link","uri":"u","name":"n","size":2.5})", ""},
      {R"({"type":"text","text":null})", ""},
      {R"({"type":"resource","resource":{"text":"t"}})", ""},
  };
  for (const auto& c : cases) {
    const auto failure = decodeFailure<ContentBlock>(c.text);
    EXPECT_NE(failure, "") << c.text;
    if (*c.message != '\0') {
      EXPECT_EQ(failure, c.message) << c.text;
    } else {
      EXPECT_EQ(failure.find("未知"), std::string::npos) << c.text << ": " << failure;
    }
  }
}

TEST(ToolCallTest, EnumsTravelAsTheirWireText) {
  EXPECT_EQ(decode<ToolCallUpdate>(R"({"toolCallId":"t","kind":"switch_mode","status":"in_progress"})"),
            (ToolCallUpdate{"t", std::nullopt, ToolKind::switchMode, ToolCallStatus::inProgress}));
  EXPECT_EQ(encode(ToolCallUpdate{"t", std::nullopt, ToolKind::delete_, ToolCallStatus::failed}),
            json(R"({"toolCallId":"t","kind":"delete","status":"failed"})"));
  for (const char* bad : {R"("switchMode")", R"("Read")", "1"}) {
    EXPECT_NE(decodeFailure<ToolCallUpdate>(std::string(R"({"toolCallId":"t","kind":)") + bad + "}"), "") << bad;
  }
  // Only the protocol's four statuses exist on the wire.
  for (const char* bad : {R"("in-progress")", R"("cancelled")", R"("Pending")"}) {
    EXPECT_NE(decodeFailure<ToolCallUpdate>(std::string(R"({"toolCallId":"t","status":)") + bad + "}"), "") << bad;
  }
  for (const auto status : allToolCallStatuses) EXPECT_EQ(toolCallStatusFromString(toString(status)), status);
  for (const auto kind : allToolKinds) EXPECT_EQ(toolKindFromString(toString(kind)), kind);
}

TEST(ToolCallTest, OptionalFieldsAndLists) {
  EXPECT_EQ(encode(ToolCallUpdate{"t"}), json(R"({"toolCallId":"t"})"));

  const auto update = decode<ToolCallUpdate>(R"({"toolCallId":"t","rawInput":null,"content":[],"locations":null})");
  EXPECT_EQ(update.rawInput, std::nullopt);
  EXPECT_EQ(update.content, std::vector<ToolCallContent>{});
  EXPECT_EQ(update.locations, std::nullopt);
  EXPECT_EQ(encode(update), json(R"({"toolCallId":"t","content":[]})"));

  ToolCallUpdate withNull{"t"};
  withNull.rawOutput = JSONValue::null();
  withNull.rawInput = JSONValue::parse(R"({"path":"/a"})");
  withNull.locations = std::vector<ToolCallLocation>{{"/a", 12}, {"/b"}};
  EXPECT_EQ(encode(withNull), json(R"({"toolCallId":"t","rawInput":{"path":"/a"},"rawOutput":null,
                                      "locations":[{"path":"/a","line":12},{"path":"/b"}]})"));
  test::expectRoundTrip(ToolCallUpdate{"t", "Read a", ToolKind::read, ToolCallStatus::pending,
                                       std::vector{ToolCallContent::content(ContentBlock::text("ok"))}});
  EXPECT_NE(decodeFailure<ToolCallUpdate>(R"({"title":"x"})"), "");
}

TEST(ToolCallTest, ContentItems) {
  const struct {
    const char* text;
    ToolCallContent expected;
    const char* written;
  } cases[] = {
      {R"({"type":"content","content":{"type":"text","text":"r"}})", ToolCallContent::content(ContentBlock::text("r")),
       R"({"type":"content","content":{"type":"text","text":"r"}})"},
      {R"({"type":"diff","path":"/a","oldText":null,"newText":"n"})",
       {ToolCallContent::Diff{"/a", std::nullopt, "n"}},
       R"({"type":"diff","path":"/a","newText":"n"})"},
      {R"({"type":"diff","path":"/a","oldText":"o","newText":"n"})",
       {ToolCallContent::Diff{"/a", "o", "n"}},
       R"({"type":"diff","path":"/a","oldText":"o","newText":"n"})"},
      {R"({"type":"terminal","terminalId":"t1"})",
       {ToolCallContent::Terminal{"t1"}},
       R"({"type":"terminal","terminalId":"t1"})"},
  };
  for (const auto& c : cases) {
    const auto item = decode<ToolCallContent>(c.text);
    EXPECT_EQ(item, c.expected) << c.text;
    EXPECT_EQ(encode(item), json(c.written)) << c.text;
  }
  EXPECT_EQ(decodeFailure<ToolCallContent>(R"({"type":"image","data":"x"})"), "未知 ToolCallContent type：image");
  EXPECT_EQ(decodeFailure<ToolCallContent>(R"({"type":"content","content":{"type":"video"}})"),
            "未知 ContentBlock type：video");
  EXPECT_NE(decodeFailure<ToolCallContent>(R"({"type":"content"})"), "");
  EXPECT_NE(decodeFailure<ToolCallContent>(R"({"type":"diff","path":"/a"})"), "");
}

TEST(ToolCallTest, ACallEndingWithoutResultIsReportedFailed) {
  EXPECT_EQ(encode(ToolCallUpdate::cancelled("call_1")), json(R"({"toolCallId":"call_1","status":"failed",
                     "content":[{"type":"content","content":{"type":"text","text":"Tool call cancelled"}}]})"));
}

}  // namespace
}  // namespace kivo::provider_acp
