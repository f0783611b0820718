/*
 * Builds, writes and recognises the JSON text that asks the user about a held tool call. Two ways
 * of reading exist side by side: decodeJson demands every key, while the static readers go through
 * jsonObject and the member helpers, which turn missing or mistyped values into none or empty.
 */
#include "KitAgentTool/ToolInteractionPayload.hpp"

#include "Platform/Json/JsonCoding.hpp"

namespace kivo::kit_agent_tool {

namespace {

namespace json = platform::json;
using json::Json;

template <typename BasicJson>
void encodeJson(BasicJson& value, const ToolInteractionPayload& payload) {
  value = BasicJson::object();
  value["toolCallId"] = payload.toolCallID;
  value["kind"] = payload.kind;
  value["question"] = payload.question;
  value["options"] = payload.options;
  value["mode"] = payload.mode;
}

template <typename BasicJson>
void decodeJson(const BasicJson& value, ToolInteractionPayload& payload) {
  // Only the spelling "toolCallId" is accepted here; the alternative "toolCallID" is known to
  // permissionRequest alone.
  payload = ToolInteractionPayload{
      .toolCallID = json::require<std::string>(value, "toolCallId"),
      .kind = json::require<std::string>(value, "kind"),
      .question = json::require<std::string>(value, "question"),
      .options = json::require<std::vector<std::string>>(value, "options"),
      .mode = json::require<std::string>(value, "mode"),
  };
}

// The top-level object of a text, or none.
std::optional<Json> jsonObject(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  auto value = json::tryParse(*text);
  if (!value || !value->is_object()) return std::nullopt;
  return value;
}

// The pointer refers into `object`, so it holds only while that object lives and is unchanged.
// Null covers both a missing key and a value that is not a string.
const std::string* stringMember(const Json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

std::vector<std::string> stringArrayMember(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_array()) return {};
  std::vector<std::string> strings;
  for (const Json& element : *found) {
    // One element of another type discards the whole list: ["a", 1, "b"] gives an empty list, not
    // "a" and "b".
    if (!element.is_string()) return {};
    strings.push_back(element.get<std::string>());
  }
  return strings;
}

}  // namespace

KIVO_JSON_CODING(ToolInteractionPayload)

ToolInteractionPayload ToolInteractionPayload::approvalQuestion(std::string toolCallID, std::string_view riskText,
                                                                std::string_view summary) {
  // The texts are joined as given; escaping happens only when encodedText writes the payload as
  // JSON.
  std::string question = "此操作被判定为";
  question += riskText;
  question += "，是否允许执行？\n";
  question += summary;
  return ToolInteractionPayload{
      .toolCallID = std::move(toolCallID),
      .kind = std::string(ToolSuspensionKind::permission),
      .question = std::move(question),
      .options = {"允许", "拒绝"},
      .mode = "yes_no",
  };
}

std::string ToolInteractionPayload::encodedText() const {
  // The ordered type keeps the keys in the sequence encodeJson inserts them. The fallback sentence
  // is not JSON, so the readers below do not take it for an interaction.
  return json::tryDump(json::OrderedJson(*this)).value_or("Unable to create tool interaction request.");
}

std::optional<ToolInteractionPayload> ToolInteractionPayload::permissionRequest(std::string_view text) {
  // Must stay alive until the return, because the pointers taken below refer into it and are
  // copied only there.
  const auto object = jsonObject(text);
  if (!object) return std::nullopt;
  const std::string* kind = stringMember(*object, "kind");
  if (kind == nullptr || *kind != ToolSuspensionKind::permission) return std::nullopt;
  const std::string* toolCallID = stringMember(*object, "toolCallId");
  // Also reached when "toolCallId" is present but not a string: {"toolCallId": 7, "toolCallID":
  // "a"} gives "a".
  if (toolCallID == nullptr) toolCallID = stringMember(*object, "toolCallID");
  const std::string* question = stringMember(*object, "question");
  const std::string* mode = stringMember(*object, "mode");
  return ToolInteractionPayload{
      .toolCallID = toolCallID ? *toolCallID : std::string(),
      .kind = *kind,
      .question = question ? *question : std::string(),
      .options = stringArrayMember(*object, "options"),
      .mode = mode ? *mode : std::string("yes_no"),
  };
}

std::optional<std::string> ToolInteractionPayload::kindOf(std::optional<std::string_view> text) {
  const auto object = jsonObject(text);
  if (!object) return std::nullopt;
  const std::string* kind = stringMember(*object, "kind");
  // Copied out, since the parsed object ends with this function.
  return kind ? std::optional<std::string>(*kind) : std::nullopt;
}

bool ToolInteractionPayload::isInteractionText(std::optional<std::string_view> text) {
  return kindOf(text).has_value();
}

bool ToolInteractionPayload::isPermissionRequest(std::optional<std::string_view> text) {
  // An empty optional never equals a value, so text without a string "kind" gives false.
  // {"kind":"other"} is false here but true for isInteractionText.
  return kindOf(text) == ToolSuspensionKind::permission;
}

bool ToolInteractionPayload::isJSONObjectText(std::optional<std::string_view> text) {
  return jsonObject(text).has_value();
}

}  // namespace kivo::kit_agent_tool
