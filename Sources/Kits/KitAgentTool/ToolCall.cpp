/*
 * Converts tool calls and their authorization states to and from JSON, and gives the states their
 * raw texts and visible labels. encodeJson and decodeJson are templates because the header
 * declares conversions for both the plain and the ordered JSON type. They share one convention:
 * the pending state is left out on writing and filled in on reading.
 */
#include "KitAgentTool/ToolCall.hpp"

#include "Platform/Foundation/EnumCases.hpp"
#include "Platform/Json/JsonCoding.hpp"

namespace kivo::kit_agent_tool {

// These texts are the stored form, so changing one makes records already written with it fail to
// read.
std::string_view toString(ToolCallAuthorizationState state) noexcept {
  switch (state) {
    case ToolCallAuthorizationState::noRisk:
      return "noRisk";
    case ToolCallAuthorizationState::autoApproved:
      return "autoApproved";
    case ToolCallAuthorizationState::userApproved:
      return "userApproved";
    case ToolCallAuthorizationState::userRejected:
      return "userRejected";
    case ToolCallAuthorizationState::pendingAuthorization:
      return "pendingAuthorization";
  }
  // Reached only by a value outside the enumerators, which is then treated as still awaiting
  // permission.
  return "pendingAuthorization";
}

std::optional<ToolCallAuthorizationState> toolCallAuthorizationStateFromString(std::string_view text) noexcept {
  return platform::foundation::caseNamed(allToolCallAuthorizationStates, text);
}

// These labels are for display only; nothing here reads them back.
std::string_view displayName(ToolCallAuthorizationState state) noexcept {
  switch (state) {
    case ToolCallAuthorizationState::noRisk:
      return "无风险";
    case ToolCallAuthorizationState::autoApproved:
      return "自动同意";
    case ToolCallAuthorizationState::userApproved:
      return "用户同意";
    case ToolCallAuthorizationState::userRejected:
      return "用户拒绝";
    case ToolCallAuthorizationState::pendingAuthorization:
      return "等待授权";
  }
  return "等待授权";
}

namespace {

namespace json = platform::json;

template <typename BasicJson>
void encodeJson(BasicJson& value, const ToolCall& call) {
  // Starting from a new object discards whatever `value` held, so no old member survives beside
  // the optional ones left out below. In ordered JSON the assignments also fix the member order.
  value = BasicJson::object();
  value["id"] = call.id;
  value["name"] = call.name;
  value["arguments"] = call.arguments;
  if (!isPending(call.authorizationState)) value["authorizationState"] = call.authorizationState;
  json::setOptional(value, "result", call.result);
  json::setOptional(value, "displayDescription", call.displayDescription);
}

template <typename BasicJson>
void decodeJson(const BasicJson& value, ToolCall& call) {
  // Decoding fills a local first, so when a member is missing or malformed and an exception is
  // thrown, `call` keeps its former content.
  ToolCall decoded{
      .id = json::require<std::string>(value, "id"),
      .name = json::require<std::string>(value, "name"),
      .arguments = json::require<std::string>(value, "arguments"),
  };
  decoded.authorizationState = json::getOptional<ToolCallAuthorizationState>(value, "authorizationState")
                                   .value_or(ToolCallAuthorizationState::pendingAuthorization);
  decoded.result = json::getOptional<ToolCallResult>(value, "result");
  decoded.displayDescription = json::getOptional<std::string>(value, "displayDescription");
  call = std::move(decoded);
}

}  // namespace

KIVO_JSON_RAW_VALUE_CODING(ToolCallAuthorizationState, toolCallAuthorizationStateFromString)
KIVO_JSON_CODING(ToolCall)

}  // namespace kivo::kit_agent_tool
