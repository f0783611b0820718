/*
 * Converts call results and their interaction state to and from JSON, and builds the error result
 * that stands in for oversized content. The templates are written once and serve both the sorted
 * and the ordered JSON type.
 */
#include "KitAgentTool/ToolCallResult.hpp"

#include "Platform/Json/JsonCoding.hpp"

namespace kivo::kit_agent_tool {

namespace {

using platform::foundation::Date;
namespace json = platform::json;

template <typename BasicJson>
void encodeJson(BasicJson& value, const ToolCallInteractionState& state) {
  json::encodeTextCase(value, "waiting", "answered", state.answer());
}

template <typename BasicJson>
void decodeJson(const BasicJson& value, ToolCallInteractionState& state) {
  // The optional is tested, not the text, so an answer of "" still decodes as answered rather than
  // waiting.
  const std::optional<std::string> answer = json::decodeTextCase(value, "waiting", "answered");
  state = answer ? ToolCallInteractionState::answered(*answer) : ToolCallInteractionState::waiting();
}

template <typename BasicJson>
void encodeJson(BasicJson& value, const ToolCallResult& result) {
  value = BasicJson::object();
  value["content"] = result.content;
  if (!result.images.empty()) value["images"] = result.images;
  if (result.isError) value["isError"] = true;
  value["executedAt"] = result.executedAt;
  json::setOptional(value, "duration", result.duration);
  if (result.awaitingUserResponse) value["awaitingUserResponse"] = true;
  json::setOptional(value, "interactionState", result.interactionState);
}

template <typename BasicJson>
void decodeJson(const BasicJson& value, ToolCallResult& result) {
  // Fields are gathered in a local and moved over at the end, so a field that throws leaves
  // `result` as it was. The local starts with the member defaults, which is how `executedAt`
  // already holds the present time when its key is absent.
  ToolCallResult decoded{.content = json::require<std::string>(value, "content")};
  decoded.images =
      json::getOptional<std::vector<ImageAttachment>>(value, "images").value_or(std::vector<ImageAttachment>{});
  decoded.isError = json::getOptional<bool>(value, "isError").value_or(false);
  if (auto executedAt = json::getOptional<Date>(value, "executedAt")) decoded.executedAt = *executedAt;
  decoded.duration = platform::json::optionalNumber(value, "duration");
  decoded.awaitingUserResponse = json::getOptional<bool>(value, "awaitingUserResponse").value_or(false);
  decoded.interactionState = json::getOptional<ToolCallInteractionState>(value, "interactionState");
  result = std::move(decoded);
}

}  // namespace

// Compares nothing itself: the caller decides that the limit is passed. For 2000000 bytes the text
// begins "Tool result not kept: it is 2000000 bytes, more than the 1048576 bytes".
ToolCallResult ToolCallResult::oversizedContentResult(std::size_t bytes) {
  return ToolCallResult{.content = "Tool result not kept: it is " + std::to_string(bytes) + " bytes, more than the " +
                                   std::to_string(maximumContentBytes) +
                                   " bytes a result may carry. Ask for less at a time (a window of lines, a narrower "
                                   "search, a command with less output).",
                        .isError = true};
}

KIVO_JSON_CODING(ToolCallInteractionState)
KIVO_JSON_CODING(ToolCallResult)

}  // namespace kivo::kit_agent_tool
