#include "KitAgentTool/ToolCallResult.hpp"

#include "Platform/Json/JsonCoding.hpp"

namespace kivo::kit_agent_tool {

namespace {

using platform::foundation::Date;
namespace json = platform::json;
using platform::json::JsonError;

template <typename BasicJson>
void encodeJson(BasicJson& value, const ToolCallInteractionState& state) {
  value = BasicJson::object();
  if (const auto answer = state.answer()) {
    value["answered"] = BasicJson{{"_0", *answer}};
  } else {
    value["waiting"] = BasicJson::object();
  }
}

template <typename BasicJson>
const BasicJson& requireObject(const BasicJson& object, const char* key) {
  const BasicJson& member = object.at(key);
  if (!member.is_object()) {
    throw JsonError(JsonError::Kind::typeMismatch, "expected an object, found " + std::string(member.type_name()), key);
  }
  return member;
}

template <typename BasicJson>
void decodeJson(const BasicJson& value, ToolCallInteractionState& state) {
  if (!value.is_object()) {
    throw JsonError(JsonError::Kind::typeMismatch, "expected an object, found " + std::string(value.type_name()));
  }
  const bool waiting = value.contains("waiting");
  const bool answered = value.contains("answered");
  if (waiting == answered) {
    throw JsonError(JsonError::Kind::typeMismatch, "Invalid number of keys found, expected one.");
  }
  if (waiting) {
    requireObject(value, "waiting");
    state = ToolCallInteractionState::waiting();
  } else {
    const BasicJson& payload = requireObject(value, "answered");
    try {
      state = ToolCallInteractionState::answered(json::require<std::string>(payload, "_0"));
    } catch (const JsonError& error) {
      throw error.nestedIn("answered");
    }
  }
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
  ToolCallResult decoded{.content = json::require<std::string>(value, "content")};
  decoded.images = json::getOptional<std::vector<ImageAttachment>>(value, "images").value_or(std::vector<ImageAttachment>{});
  decoded.isError = json::getOptional<bool>(value, "isError").value_or(false);
  if (auto executedAt = json::getOptional<Date>(value, "executedAt")) decoded.executedAt = *executedAt;
  decoded.duration = platform::json::optionalNumber(value, "duration");
  decoded.awaitingUserResponse = json::getOptional<bool>(value, "awaitingUserResponse").value_or(false);
  decoded.interactionState = json::getOptional<ToolCallInteractionState>(value, "interactionState");
  result = std::move(decoded);
}

}  // namespace

KIVO_JSON_CODING(ToolCallInteractionState)
KIVO_JSON_CODING(ToolCallResult)

}  // namespace kivo::kit_agent_tool
