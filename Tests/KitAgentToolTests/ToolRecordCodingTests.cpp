#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "KitAgentTool/ImageAttachment.hpp"
#include "KitAgentTool/ToolCall.hpp"
#include "KitAgentTool/ToolCallResult.hpp"
#include "KitAgentTool/ToolExecutionContext.hpp"
#include "Platform/Json/Json.hpp"

using namespace kivo::kit_agent_tool;
using kivo::platform::foundation::Date;
using kivo::platform::foundation::toBytes;
using kivo::platform::foundation::UUID;
namespace json = kivo::platform::json;

namespace {

template <typename T>
std::string encoded(const T& value) {
  return json::dump(json::OrderedJson(value));
}

template <typename T>
T decoded(const char* text) {
  return json::decode<T>(json::parse(text));
}

const UUID imageID = *UUID::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");

ImageAttachment pngImage() {
  return ImageAttachment{.id = imageID, .data = toBytes("\x89PNG"), .mimeType = "image/png", .fileName = "a.png"};
}

}  // namespace

TEST(ToolCallCodingTest, MinimalCallReadsAsPendingAndWritesBackTheSameThreeKeys) {
  const char* text = R"({"id":"c1","name":"read_file","arguments":"{}"})";
  const auto call = decoded<ToolCall>(text);
  EXPECT_EQ(call.authorizationState, ToolCallAuthorizationState::pendingAuthorization);
  EXPECT_FALSE(call.hasResult());
  EXPECT_EQ(call.displayDescription, std::nullopt);
  EXPECT_EQ(encoded(call), text);

  EXPECT_EQ(decoded<ToolCall>(R"({"id":"c1","name":"n","arguments":"{}","authorizationState":null,"extra":1})")
                .authorizationState,
            ToolCallAuthorizationState::pendingAuthorization);
}

TEST(ToolCallCodingTest, FullCallRoundTripsWithArgumentsAsEscapedText) {
  ToolCall call{.id = "c2",
                .name = "edit_file",
                .arguments = R"({"path":"a.txt"})",
                .authorizationState = ToolCallAuthorizationState::userApproved};
  call.result =
      ToolCallResult{.content = "done", .executedAt = Date::fromTimeIntervalSinceReferenceDate(794357123.456789)};
  call.displayDescription = "编辑 a.txt";
  const std::string text = encoded(call);
  EXPECT_EQ(text,
            R"({"id":"c2","name":"edit_file","arguments":"{\"path\":\"a.txt\"}","authorizationState":"userApproved",)"
            R"("result":{"content":"done","executedAt":794357123.456789},"displayDescription":"编辑 a.txt"})");
  EXPECT_EQ(decoded<ToolCall>(text.c_str()), call);
}

TEST(ToolCallCodingTest, MalformedCallsFailAsAWhole) {
  const std::vector<const char*> texts = {
      R"({"name":"n","arguments":"{}"})",
      R"({"id":"c","arguments":"{}"})",
      R"({"id":"c","name":"n"})",
      R"({"id":1,"name":"n","arguments":"{}"})",
      R"({"id":"c","name":"n","arguments":{}})",
      R"({"id":"c","name":"n","arguments":"{}","authorizationState":"approved"})",
      R"({"id":"c","name":"n","arguments":"{}","authorizationState":1})",
      R"({"id":"c","name":"n","arguments":"{}","result":{}})",
      R"({"id":"c","name":"n","arguments":"{}","displayDescription":2})",
      R"([])",
  };
  for (const char* text : texts) EXPECT_THROW(decoded<ToolCall>(text), json::JsonError) << text;
}

TEST(ToolCallCodingTest, EveryAuthorizationStateRoundTripsThroughItsText) {
  for (const auto state : allToolCallAuthorizationStates) {
    const ToolCall call{.id = "c", .name = "n", .arguments = "{}", .authorizationState = state};
    EXPECT_EQ(decoded<ToolCall>(encoded(call).c_str()), call) << toString(state);
    EXPECT_EQ(toolCallAuthorizationStateFromString(toString(state)), state);
  }
  EXPECT_EQ(toolCallAuthorizationStateFromString("PendingAuthorization"), std::nullopt);
}

TEST(ToolCallResultCodingTest, DefaultsAreLeftOutExceptContentAndDate) {
  const ToolCallResult plain{.content = "x", .executedAt = Date::fromTimeIntervalSinceReferenceDate(10.5)};
  EXPECT_EQ(encoded(plain), R"({"content":"x","executedAt":10.5})");
  EXPECT_EQ(decoded<ToolCallResult>(encoded(plain).c_str()), plain);

  ToolCallResult full = plain;
  full.images = {pngImage()};
  full.isError = true;
  full.duration = 0.25;
  full.awaitingUserResponse = true;
  full.interactionState = ToolCallInteractionState::answered("yes");
  EXPECT_EQ(encoded(full),
            R"({"content":"x","images":[{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","data":"iVBORw==",)"
            R"("mimeType":"image/png","fileName":"a.png"}],"isError":true,"executedAt":10.5,"duration":0.25,)"
            R"("awaitingUserResponse":true,"interactionState":{"answered":{"_0":"yes"}}})");
  const auto back = decoded<ToolCallResult>(encoded(full).c_str());
  EXPECT_EQ(back, full);
  EXPECT_EQ(back.images.at(0).data, pngImage().data);
  EXPECT_EQ(back.images.at(0).fileName, "a.png");
}

TEST(ToolCallResultCodingTest, MissingAndNullKeysTakeTheirDefaults) {
  const Date before = Date::now();
  for (const char* text :
       {R"({"content":"x"})", R"({"content":"x","images":null,"isError":null,"executedAt":null,"duration":null,)"
                              R"("awaitingUserResponse":null,"interactionState":null,"other":[1]})"}) {
    const auto result = decoded<ToolCallResult>(text);
    EXPECT_EQ(result.content, "x");
    EXPECT_TRUE(result.images.empty());
    EXPECT_FALSE(result.isError);
    EXPECT_GE(result.executedAt, before) << "the time of decoding";
    EXPECT_LE(result.executedAt, Date::now());
    EXPECT_EQ(result.duration, std::nullopt);
    EXPECT_FALSE(result.awaitingUserResponse);
    EXPECT_EQ(result.interactionState, std::nullopt);
  }
  EXPECT_EQ(decoded<ToolCallResult>(R"({"content":"x","executedAt":3,"duration":2})").duration, 2.0);
}

TEST(ToolCallResultCodingTest, WrongTypesFailTheDecoding) {
  const std::vector<const char*> texts = {
      R"({})",
      R"({"content":1})",
      R"({"content":null})",
      R"({"content":"x","images":{}})",
      R"({"content":"x","images":[{"id":"nope","data":"","mimeType":"a"}]})",
      R"({"content":"x","isError":1})",
      R"({"content":"x","isError":"true"})",
      R"({"content":"x","executedAt":"2025-01-01T00:00:00Z"})",
      R"({"content":"x","duration":true})",
      R"({"content":"x","duration":"1"})",
      R"({"content":"x","awaitingUserResponse":0})",
      R"({"content":"x","interactionState":"waiting"})",
  };
  for (const char* text : texts) EXPECT_THROW(decoded<ToolCallResult>(text), json::JsonError) << text;
}

TEST(ToolCallResultCodingTest, InteractionStateNeedsExactlyOneCaseKey) {
  for (const char* state : {R"({"waiting":{},"answered":{"_0":"a"}})", R"({})", R"({"other":{}})"}) {
    const std::string text = std::string(R"({"content":"x","interactionState":)") + state + "}";
    try {
      decoded<ToolCallResult>(text.c_str());
      ADD_FAILURE() << state;
    } catch (const json::JsonError& error) {
      EXPECT_EQ(error.kind(), json::JsonError::Kind::typeMismatch);
      EXPECT_EQ(error.message(), "Invalid number of keys found, expected one.");
      EXPECT_EQ(error.codingPath(), "interactionState");
    }
  }
  EXPECT_EQ(decoded<ToolCallInteractionState>(R"({"waiting":{"extra":1},"other":2})"),
            ToolCallInteractionState::waiting());
  EXPECT_EQ(decoded<ToolCallInteractionState>(R"({"answered":{"_0":"ok","x":1}})"),
            ToolCallInteractionState::answered("ok"));
  for (const char* text : {R"({"waiting":1})", R"({"waiting":null})", R"({"answered":{}})", R"({"answered":{"_0":5}})",
                           R"({"answered":"a"})", R"("waiting")"}) {
    EXPECT_THROW(decoded<ToolCallInteractionState>(text), json::JsonError) << text;
  }
}

TEST(ToolCallResultCodingTest, InteractionStatesEncodeAndCompareByCase) {
  const auto emptyAnswer = ToolCallInteractionState::answered("");
  EXPECT_EQ(encoded(emptyAnswer), R"({"answered":{"_0":""}})");
  EXPECT_EQ(encoded(ToolCallInteractionState::waiting()), R"({"waiting":{}})");
  EXPECT_NE(emptyAnswer, ToolCallInteractionState::waiting());
  EXPECT_EQ(emptyAnswer.answer(), "");
  EXPECT_EQ(ToolCallInteractionState::waiting().answer(), std::nullopt);
  EXPECT_NE(ToolCallInteractionState::answered("a"), ToolCallInteractionState::answered("A"));
}

TEST(ToolCallResultEqualityTest, ComparesEveryFieldAndImagesByIdentity) {
  const ToolCallResult base{
      .content = "x", .images = {pngImage()}, .executedAt = Date::fromTimeIntervalSinceReferenceDate(1)};
  ToolCallResult otherBytes = base;
  otherBytes.images[0].data = toBytes("other");
  otherBytes.images[0].fileName.reset();
  EXPECT_EQ(otherBytes, base);

  ToolCallResult later = base;
  later.executedAt = base.executedAt + 1e-6;
  EXPECT_NE(later, base);
  ToolCallResult timed = base;
  timed.duration = 0;
  EXPECT_NE(timed, base);
  ToolCallResult fewerImages = base;
  fewerImages.images.clear();
  EXPECT_NE(fewerImages, base);
}

TEST(ImageAttachmentTest, FileNameIsOptionalInJsonAndEqualityIgnoresBytes) {
  const auto image = decoded<ImageAttachment>(
      R"({"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","data":"AAEC","mimeType":"image/jpeg"})");
  EXPECT_EQ(image.id, imageID);
  EXPECT_EQ(image.data, (kivo::platform::foundation::Bytes{std::byte{0}, std::byte{1}, std::byte{2}}));
  EXPECT_EQ(image.fileName, std::nullopt);
  EXPECT_EQ(encoded(image), R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","data":"AAEC","mimeType":"image/jpeg"})");
  EXPECT_EQ(decoded<ImageAttachment>(
                R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","data":"","mimeType":"a","fileName":null})")
                .fileName,
            std::nullopt);
  for (const char* text :
       {R"({"data":"","mimeType":"a"})", R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","mimeType":"a"})",
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","data":"A A=","mimeType":"a"})"}) {
    EXPECT_THROW(decoded<ImageAttachment>(text), json::JsonError) << text;
  }

  ImageAttachment sameIdentity = image;
  sameIdentity.data = toBytes("different");
  sameIdentity.fileName = "b.jpg";
  EXPECT_EQ(sameIdentity, image);
  ImageAttachment otherID = image;
  otherID.id = UUID::random();
  EXPECT_NE(otherID, image);
  ImageAttachment otherType = image;
  otherType.mimeType = "image/png";
  EXPECT_NE(otherType, image);
}

TEST(ImageAttachmentTest, PendingAttachmentsCompareBytesButNotTheirFile) {
  const AgentPendingImageAttachment pending{
      {.id = imageID, .data = toBytes("a"), .mimeType = "image/png", .url = "/x.png"}};
  AgentPendingImageAttachment elsewhere = pending;
  elsewhere.image.url = "/y.png";
  EXPECT_EQ(elsewhere, pending);
  AgentPendingImageAttachment otherBytes = pending;
  otherBytes.image.data = toBytes("b");
  EXPECT_NE(otherBytes, pending);
  EXPECT_EQ(pending.id(), imageID);
}

TEST(ToolExecutionProgressCodingTest, OptionalFieldsAreWrittenOnlyWhenPresent) {
  EXPECT_EQ(encoded(ToolExecutionProgress{.message = "m"}), R"({"message":"m"})");
  const ToolExecutionProgress full{.message = "m", .completed = 3, .total = 9, .fraction = 0.5};
  EXPECT_EQ(encoded(full), R"({"message":"m","completed":3,"total":9,"fraction":0.5})");
  EXPECT_EQ(decoded<ToolExecutionProgress>(encoded(full).c_str()), full);
  EXPECT_EQ(decoded<ToolExecutionProgress>(R"({"message":"m","total":null})"), ToolExecutionProgress{.message = "m"});
  for (const char* text : {R"({})", R"({"message":1})", R"({"message":"m","completed":"3"})",
                           R"({"message":"m","total":1.5})", R"({"message":"m","fraction":false})"}) {
    EXPECT_THROW(decoded<ToolExecutionProgress>(text), json::JsonError) << text;
  }
}

TEST(ToolExecutionOutputStreamTest, OnlyTheTwoRawTextsNameAStream) {
  EXPECT_EQ(toolExecutionOutputStreamFromString("stdout"), ToolExecutionOutputStream::stdout_);
  EXPECT_EQ(toolExecutionOutputStreamFromString("stderr"), ToolExecutionOutputStream::stderr_);
  for (const char* text : {"STDOUT", "Stdout", "stdin", "", " stdout"}) {
    EXPECT_EQ(toolExecutionOutputStreamFromString(text), std::nullopt) << text;
  }
  EXPECT_EQ(decoded<ToolExecutionOutputStream>(R"("stdout")"), ToolExecutionOutputStream::stdout_);
  EXPECT_EQ(encoded(ToolExecutionOutputStream::stderr_), R"("stderr")");
  EXPECT_THROW(decoded<ToolExecutionOutputStream>(R"("STDOUT")"), json::JsonError);
  EXPECT_THROW(decoded<ToolExecutionOutputStream>("1"), json::JsonError);
}
