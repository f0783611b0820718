#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "KitAgentTool/CommandRiskLevel.hpp"
#include "KitAgentTool/ToolCallContextArguments.hpp"
#include "KitAgentTool/ToolImageResultCodec.hpp"
#include "KitAgentTool/ToolInteractionPayload.hpp"
#include "Platform/Json/Json.hpp"

using namespace kivo::kit_agent_tool;
using kivo::platform::foundation::toBytes;
using kivo::platform::foundation::UUID;
namespace json = kivo::platform::json;

namespace {

const std::string marker(ToolImageResultCodec::marker);

}  // namespace

TEST(ToolImageResultCodecTest, TextWithoutImagesStillCarriesTheMarker) {
  const std::string packed = ToolImageResultCodec::encode("hello \"world\"", {});
  EXPECT_EQ(packed, marker + R"({"content":"hello \"world\"","images":[]})");
  const auto unpacked = ToolImageResultCodec::decode(packed);
  ASSERT_TRUE(unpacked);
  EXPECT_EQ(unpacked->first, "hello \"world\"");
  EXPECT_TRUE(unpacked->second.empty());
  EXPECT_EQ(marker.size(), 27u);
}

TEST(ToolImageResultCodecTest, ImagesKeepBytesAndTypeButNotIdentityOrFileName) {
  const ImageAttachment png{
      .id = UUID::random(), .data = toBytes("\x89PNG\r\n"), .mimeType = "image/png", .fileName = "a.png"};
  const ImageAttachment jpeg{.id = UUID::random(), .data = {}, .mimeType = "image/jpeg"};
  const std::string packed = ToolImageResultCodec::encode("two", {png, jpeg});
  EXPECT_EQ(packed, marker + R"({"content":"two","images":[{"dataBase64":"iVBORw0K","mimeType":"image/png"},)"
                             R"({"dataBase64":"","mimeType":"image/jpeg"}]})");
  const auto unpacked = ToolImageResultCodec::decode(packed);
  ASSERT_TRUE(unpacked);
  ASSERT_EQ(unpacked->second.size(), 2u);
  const ImageAttachment& back = unpacked->second[0];
  EXPECT_EQ(back.data, png.data);
  EXPECT_EQ(back.mimeType, "image/png");
  EXPECT_EQ(back.fileName, std::nullopt);
  EXPECT_NE(back.id, png.id);
  EXPECT_NE(back, png);
  EXPECT_TRUE(unpacked->second[1].data.empty());
}

TEST(ToolImageResultCodecTest, TextsThatAreNotPackedResultsUnpackToNothing) {
  const std::vector<std::string> texts = {
      "plain output",
      "",
      "__kivo_tool_image_result__:" + std::string(R"({"content":"x","images":[]})"),
      "output " + marker + R"({"content":"x","images":[]})",
      marker,
      marker + "not json",
      marker + R"({"content":"x"})",
      marker + R"({"images":[]})",
      marker + R"({"content":1,"images":[]})",
      marker + R"({"content":"x","images":{}})",
      marker + R"({"content":"x","images":[{"dataBase64":"AA=="}]})",
      marker + R"({"content":"x","images":[{"dataBase64":1,"mimeType":"a"}]})",
      marker + R"([])",
  };
  for (const std::string& text : texts) EXPECT_EQ(ToolImageResultCodec::decode(text), std::nullopt) << text;
}

TEST(ToolImageResultCodecTest, ImagesWhoseDataIsNotStrictBase64AreDropped) {
  const auto unpacked = ToolImageResultCodec::decode(
      marker + R"({"content":"c","images":[{"dataBase64":"AQ==","mimeType":"first"},)"
               R"({"dataBase64":"AAEC\n","mimeType":"line break"},{"dataBase64":"AQ =","mimeType":"space"},)"
               R"({"dataBase64":"AQ","mimeType":"unpadded"},{"dataBase64":"Ag==","mimeType":"last"}],"extra":true})");
  ASSERT_TRUE(unpacked);
  EXPECT_EQ(unpacked->first, "c");
  ASSERT_EQ(unpacked->second.size(), 2u);
  EXPECT_EQ(unpacked->second[0].mimeType, "first");
  EXPECT_EQ(unpacked->second[1].mimeType, "last");
  EXPECT_EQ(unpacked->second[1].data, toBytes("\x02"));
}

TEST(ToolInteractionPayloadTest, ApprovalQuestionAndItsEncodedText) {
  const auto payload =
      ToolInteractionPayload::approvalQuestion("approval:c1", displayName(CommandRiskLevel::high), "编辑 a.txt");
  EXPECT_EQ(
      payload.encodedText(),
      R"({"toolCallId":"approval:c1","kind":"permission","question":"此操作被判定为高风险，是否允许执行？\n编辑 a.txt",)"
      R"("options":["允许","拒绝"],"mode":"yes_no"})");
  EXPECT_TRUE(ToolInteractionPayload::isPermissionRequest(payload.encodedText()));
  EXPECT_EQ(ToolInteractionPayload::permissionRequest(payload.encodedText()), payload);
  EXPECT_EQ(json::decode<ToolInteractionPayload>(json::parse(payload.encodedText())), payload);

  const auto unsummarised = ToolInteractionPayload::approvalQuestion("approval:c2", "安全", "");
  EXPECT_EQ(unsummarised.question, "此操作被判定为安全，是否允许执行？\n");
  EXPECT_EQ(ToolInteractionPayload::permissionRequest(unsummarised.encodedText()), unsummarised);
}

TEST(ToolInteractionPayloadTest, OrdinaryDecodingNeedsAllFiveKeys) {
  for (const char* text : {R"({"kind":"permission","question":"q","options":[],"mode":"yes_no"})",
                           R"({"toolCallId":"a","kind":"permission","question":"q","options":[1],"mode":"yes_no"})",
                           R"({"toolCallId":"a","kind":"permission","question":"q","options":[]})"}) {
    EXPECT_THROW(json::decode<ToolInteractionPayload>(json::parse(text)), json::JsonError) << text;
  }
}

TEST(ToolInteractionPayloadTest, RecognisersReadAnyTextLeniently) {
  struct Case {
    std::optional<std::string> text;
    bool isObject, isInteraction, isPermission;
    std::optional<std::string> kind;
  };
  const std::vector<Case> cases = {
      {R"({"kind":"permission"})", true, true, true, "permission"},
      {R"({"kind":"Permission"})", true, true, false, "Permission"},
      {R"({"kind":"file","path":"/tmp/a"})", true, true, false, "file"},
      {R"({"kind":""})", true, true, false, ""},
      {R"({"kind":1})", true, false, false, std::nullopt},
      {R"({"kind":null})", true, false, false, std::nullopt},
      {R"({})", true, false, false, std::nullopt},
      {R"([{"kind":"permission"}])", false, false, false, std::nullopt},
      {R"("permission")", false, false, false, std::nullopt},
      {"permission", false, false, false, std::nullopt},
      {R"({"kind":"permission")", false, false, false, std::nullopt},
      {"", false, false, false, std::nullopt},
      {std::nullopt, false, false, false, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto text = c.text ? std::optional<std::string_view>(*c.text) : std::nullopt;
    const std::string label = c.text.value_or("<absent>");
    EXPECT_EQ(ToolInteractionPayload::isJSONObjectText(text), c.isObject) << label;
    EXPECT_EQ(ToolInteractionPayload::isInteractionText(text), c.isInteraction) << label;
    EXPECT_EQ(ToolInteractionPayload::isPermissionRequest(text), c.isPermission) << label;
    EXPECT_EQ(ToolInteractionPayload::kindOf(text), c.kind) << label;
  }
}

TEST(ToolInteractionPayloadTest, PermissionRequestFillsWhatIsMissingOrMistyped) {
  struct Case {
    const char* text;
    std::optional<ToolInteractionPayload> expected;
  };
  const std::vector<Case> cases = {
      {R"({"kind":"permission","toolCallID":"x"})", ToolInteractionPayload{"x", "permission", "", {}, "yes_no"}},
      {R"({"kind":"permission","toolCallID":"x","toolCallId":"y"})",
       ToolInteractionPayload{"y", "permission", "", {}, "yes_no"}},
      {R"({"kind":"permission","toolCallId":1,"toolCallID":"z"})",
       ToolInteractionPayload{"z", "permission", "", {}, "yes_no"}},
      {R"({"kind":"permission","question":"q","options":["a",2],"mode":"free"})",
       ToolInteractionPayload{"", "permission", "q", {}, "free"}},
      {R"({"kind":"permission","question":5,"options":["a","b"],"mode":false})",
       ToolInteractionPayload{"", "permission", "", {"a", "b"}, "yes_no"}},
      {R"({"kind":"question","toolCallId":"x"})", std::nullopt},
      {R"({"toolCallId":"x"})", std::nullopt},
      {"[]", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ToolInteractionPayload::permissionRequest(c.text), c.expected) << c.text;
  EXPECT_EQ(ToolSuspensionKind::permission, "permission");
}

TEST(ToolCallContextArgumentsTest, OmittedValuesAreReplacedOnlyWhenAKeyMatches) {
  const std::string placeholder(ToolCallContextArguments::omittedValuePlaceholder);
  EXPECT_EQ(placeholder.size(), 59u);
  struct Case {
    const char* arguments;
    std::set<std::string> keys;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {R"({"b":1,"a":"x"})", {"a"}, R"({"a":")" + placeholder + R"(","b":1})"},
      {R"({"a":null, "c":{"a":1}})", {"a", "z"}, R"({"a":")" + placeholder + R"(","c":{"a":1}})"},
      {R"({ "b" : 1 })", {"a"}, R"({ "b" : 1 })"},
      {R"({"c":{"a":1}})", {"a"}, R"({"c":{"a":1}})"},
      {R"({"a":1})", {}, R"({"a":1})"},
      {R"([{"a":1}])", {"a"}, R"([{"a":1}])"},
      {"not json", {"a"}, "not json"},
      {"", {"a"}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToolCallContextArguments::modelContextArguments(c.arguments, c.keys), c.expected) << c.arguments;
  }
}
