/*
 * Turns messages and their parts into JSON and back for both nlohmann::json and
 * nlohmann::ordered_json, which is why the work sits in templates over the JSON type. The encoders
 * of types with several fields start from an empty object and add keys, while the matching
 * decoders fill a local object and move it into the target as their last step. Nesting follows the
 * types: a message may hold tool calls, a call may hold a result, and a result may hold images and
 * an interaction state. The key texts are repeated in the encoder and decoder of a type, so both
 * have to change together.
 */
#include "Platform/Foundation/EnumCases.hpp"
#include "Platform/Json/JsonCoding.hpp"
#include "ProviderMessage/Message.hpp"

namespace kivo::provider_message {

namespace {

namespace json = platform::json;
using platform::foundation::Date;
using platform::foundation::UUID;
using platform::json::JsonError;

template <typename BasicJson>
void decodeRole(const BasicJson& value, MessageRole& role) {
  // The type is tested first because get_ref on a value that is not a string would throw
  // nlohmann's own type_error instead of a JsonError. The number 3, for one, ends here with "found
  // number" in the text.
  if (!value.is_string()) {
    throw JsonError(JsonError::Kind::typeMismatch, "expected a role text, found " + std::string(value.type_name()));
  }
  const auto decoded = messageRoleFromString(value.template get_ref<const std::string&>());
  // An unknown name is an error here and does not fall back to a role. `role` is assigned only
  // after both checks, so a throw leaves it as it was.
  if (!decoded) {
    throw JsonError(JsonError::Kind::invalidValue,
                    "cannot initialize MessageRole from invalid value " + json::dump(value));
  }
  role = *decoded;
}

template <typename BasicJson>
void encodeJson(BasicJson& value, const MessageImageAttachment& image) {
  // Assigning an object drops whatever the value held before. Without it, old keys would stay, and
  // a value holding text or an array would make the keyed writes below throw.
  value = BasicJson::object();
  value["data"] = image.data;
  value["mimeType"] = image.mimeType;
}

template <typename BasicJson>
void decodeJson(const BasicJson& value, MessageImageAttachment& image) {
  // Reading into a local keeps the caller's image whole: if "mimeType" fails after "data" was
  // read, the target has not been touched. The larger decoders below work the same way.
  MessageImageAttachment decoded;
  decoded.data = json::require<std::string>(value, "data");
  decoded.mimeType = json::require<std::string>(value, "mimeType");
  image = std::move(decoded);
}

template <typename BasicJson>
void encodeJson(BasicJson& value, const MessageToolInteractionState& state) {
  // The two case names have to be the same, and in the same order, as in the decoder below. The
  // answer is an optional text, and having none is what makes the state waiting.
  json::encodeTextCase(value, "waiting", "answered", state.answer());
}

template <typename BasicJson>
void decodeJson(const BasicJson& value, MessageToolInteractionState& state) {
  const std::optional<std::string> answer = json::decodeTextCase(value, "waiting", "answered");
  // The test is on the optional, not on its text, so an answer that is present but empty still
  // gives the answered state.
  state = answer ? MessageToolInteractionState::answered(*answer) : MessageToolInteractionState::waiting();
}

template <typename BasicJson>
void encodeJson(BasicJson& value, const MessageToolResult& result) {
  value = BasicJson::object();
  value["content"] = result.content;
  json::setOptional(value, "duration", result.duration);
  // A false flag or an empty image list leaves no key at all, and the decoder turns a missing key
  // back into false or an empty list. A key added here in this way needs the same default there.
  if (result.isError) value["isError"] = true;
  if (!result.imageAttachments.empty()) value["imageAttachments"] = result.imageAttachments;
  if (result.awaitingUserResponse) value["awaitingUserResponse"] = true;
  json::setOptional(value, "interactionState", result.interactionState);
}

template <typename BasicJson>
void decodeJson(const BasicJson& value, MessageToolResult& result) {
  MessageToolResult decoded;
  decoded.content = json::require<std::string>(value, "content");
  decoded.duration = json::optionalNumber(value, "duration");
  // The value_or defaults mirror the keys the encoder leaves out. Only "content" is required, so
  // {"content": "ok"} decodes to a result that is no error, has no images and awaits no response.
  decoded.isError = json::getOptional<bool>(value, "isError").value_or(false);
  decoded.imageAttachments = json::getOptional<std::vector<MessageImageAttachment>>(value, "imageAttachments")
                                 .value_or(std::vector<MessageImageAttachment>{});
  decoded.awaitingUserResponse = json::getOptional<bool>(value, "awaitingUserResponse").value_or(false);
  decoded.interactionState = json::getOptional<MessageToolInteractionState>(value, "interactionState");
  result = std::move(decoded);
}

template <typename BasicJson>
void encodeJson(BasicJson& value, const MessageToolCall& call) {
  value = BasicJson::object();
  value["id"] = call.id;
  value["name"] = call.name;
  // The arguments travel as one text, just as the call holds them. They are not parsed here, so
  // arguments that are themselves JSON end up as an escaped string inside the JSON.
  value["arguments"] = call.arguments;
  json::setOptional(value, "result", call.result);
  json::setOptional(value, "displayDescription", call.displayDescription);
  json::setOptional(value, "authorizationState", call.authorizationState);
}

template <typename BasicJson>
void decodeJson(const BasicJson& value, MessageToolCall& call) {
  MessageToolCall decoded;
  decoded.id = json::require<std::string>(value, "id");
  decoded.name = json::require<std::string>(value, "name");
  decoded.arguments = json::require<std::string>(value, "arguments");
  // A call without a stored result is valid and decodes with an empty optional. That differs from
  // a result that is present with empty content.
  decoded.result = json::getOptional<MessageToolResult>(value, "result");
  decoded.displayDescription = json::getOptional<std::string>(value, "displayDescription");
  decoded.authorizationState = json::getOptional<std::string>(value, "authorizationState");
  call = std::move(decoded);
}

template <typename BasicJson>
void encodeJson(BasicJson& value, const Message& message) {
  // In ordered_json the keys keep the order of the statements below, so moving a line changes the
  // written text; nlohmann::json sorts its keys and is not affected.
  value = BasicJson::object();
  value["id"] = message.id;
  value["conversationID"] = message.conversationID;
  value["role"] = message.role;
  value["content"] = message.content;
  value["createdAt"] = message.createdAt;
  json::setOptional(value, "turnID", message.turnID);
  // The empty object is set before the loop so that a message without metadata still writes
  // "metadata": {}. The loop alone would leave the key out.
  value["metadata"] = BasicJson::object();
  for (const auto& [key, text] : message.metadata) value["metadata"][key] = text;
  value["isError"] = message.isError;
  json::setOptional(value, "providerID", message.providerID);
  json::setOptional(value, "modelName", message.modelName);
  json::setOptional(value, "rawErrorDetail", message.rawErrorDetail);
  json::setOptional(value, "httpStatusCode", message.httpStatusCode);
  json::setOptional(value, "httpBody", message.httpBody);
  json::setOptional(value, "renderKind", message.renderKind);
  json::setOptional(value, "preferredRendererID", message.preferredRendererID);
  json::setOptional(value, "toolCallID", message.toolCallID);
  json::setOptional(value, "reasoningContent", message.reasoningContent);
  json::setOptional(value, "thinkingSignature", message.thinkingSignature);
  json::setOptional(value, "redactedThinkingData", message.redactedThinkingData);
  json::setOptional(value, "toolCalls", message.toolCalls);
  json::setOptional(value, "inputTokenCount", message.inputTokenCount);
  json::setOptional(value, "outputTokenCount", message.outputTokenCount);
  json::setOptional(value, "cachedInputTokenCount", message.cachedInputTokenCount);
  json::setOptional(value, "cacheWriteInputTokenCount", message.cacheWriteInputTokenCount);
  json::setOptional(value, "cacheTotalInputTokenCount", message.cacheTotalInputTokenCount);
  json::setOptional(value, "responseID", message.responseID);
  json::setOptional(value, "requestID", message.requestID);
  json::setOptional(value, "rawResponseJSON", message.rawResponseJSON);
  json::setOptional(value, "rawStreamEventsJSON", message.rawStreamEventsJSON);
  json::setOptional(value, "stopReason", message.stopReason);
  json::setOptional(value, "latencyMs", message.latencyMs);
  json::setOptional(value, "timeToFirstTokenMs", message.timeToFirstTokenMs);
  json::setOptional(value, "streamingDurationMs", message.streamingDurationMs);
  // As with the metadata, the array is set first so that a message without images writes []. A
  // tool result differs: it leaves the key out when it has no images.
  value["imageAttachments"] = BasicJson::array();
  for (const auto& image : message.imageAttachments) value["imageAttachments"].push_back(image);
}

template <typename BasicJson>
void decodeJson(const BasicJson& value, Message& message) {
  Message decoded;
  // These five keys are the ones a message cannot be read without. The fields after them are
  // optional or have a default, so a message lacking those keys still decodes.
  decoded.id = json::require<UUID>(value, "id");
  decoded.conversationID = json::require<UUID>(value, "conversationID");
  decoded.role = json::require<MessageRole>(value, "role");
  decoded.content = json::require<std::string>(value, "content");
  decoded.createdAt = json::require<Date>(value, "createdAt");
  decoded.turnID = json::getOptional<UUID>(value, "turnID");
  // The encoder writes metadata, isError and imageAttachments even when empty or false, yet the
  // decoder accepts JSON without them.
  decoded.metadata = json::getOptional<MessageMetadata>(value, "metadata").value_or(MessageMetadata{});
  decoded.isError = json::getOptional<bool>(value, "isError").value_or(false);
  decoded.providerID = json::getOptional<std::string>(value, "providerID");
  decoded.modelName = json::getOptional<std::string>(value, "modelName");
  decoded.rawErrorDetail = json::getOptional<std::string>(value, "rawErrorDetail");
  decoded.httpStatusCode = json::getOptional<std::int64_t>(value, "httpStatusCode");
  decoded.httpBody = json::getOptional<std::string>(value, "httpBody");
  decoded.renderKind = json::getOptional<std::string>(value, "renderKind");
  decoded.preferredRendererID = json::getOptional<std::string>(value, "preferredRendererID");
  decoded.toolCallID = json::getOptional<std::string>(value, "toolCallID");
  decoded.reasoningContent = json::getOptional<std::string>(value, "reasoningContent");
  decoded.thinkingSignature = json::getOptional<std::string>(value, "thinkingSignature");
  decoded.redactedThinkingData = json::getOptional<std::vector<std::string>>(value, "redactedThinkingData");
  decoded.toolCalls = json::getOptional<std::vector<MessageToolCall>>(value, "toolCalls");
  decoded.inputTokenCount = json::getOptional<std::int64_t>(value, "inputTokenCount");
  decoded.outputTokenCount = json::getOptional<std::int64_t>(value, "outputTokenCount");
  decoded.cachedInputTokenCount = json::getOptional<std::int64_t>(value, "cachedInputTokenCount");
  decoded.cacheWriteInputTokenCount = json::getOptional<std::int64_t>(value, "cacheWriteInputTokenCount");
  decoded.cacheTotalInputTokenCount = json::getOptional<std::int64_t>(value, "cacheTotalInputTokenCount");
  decoded.responseID = json::getOptional<std::string>(value, "responseID");
  decoded.requestID = json::getOptional<std::string>(value, "requestID");
  decoded.rawResponseJSON = json::getOptional<std::string>(value, "rawResponseJSON");
  decoded.rawStreamEventsJSON = json::getOptional<std::string>(value, "rawStreamEventsJSON");
  decoded.stopReason = json::getOptional<std::string>(value, "stopReason");
  // The three timings are read with the same helper as a tool result's duration, whereas the
  // status code and the token counts are read as 64-bit integers.
  decoded.latencyMs = json::optionalNumber(value, "latencyMs");
  decoded.timeToFirstTokenMs = json::optionalNumber(value, "timeToFirstTokenMs");
  decoded.streamingDurationMs = json::optionalNumber(value, "streamingDurationMs");
  decoded.imageAttachments = json::getOptional<std::vector<MessageImageAttachment>>(value, "imageAttachments")
                                 .value_or(std::vector<MessageImageAttachment>{});
  message = std::move(decoded);
}

}  // namespace

// The returned view points at a string literal, so it stays valid for the whole run. These texts
// are also what the JSON holds, so changing one makes JSON written earlier unreadable.
std::string_view toString(MessageRole role) noexcept {
  switch (role) {
    case MessageRole::system:
      return "system";
    case MessageRole::user:
      return "user";
    case MessageRole::assistant:
      return "assistant";
    case MessageRole::tool:
      return "tool";
    case MessageRole::error:
      return "error";
    case MessageRole::status:
      return "status";
  }
  // Reached only by a value that is none of the named roles, which a cast can produce. The switch
  // has no default, so compilers can warn when a new role lacks a case.
  return "user";
}

// Looks the text up among allMessageRoles, so a new role has to be in that list as well as in
// toString, or its text cannot be read back.
std::optional<MessageRole> messageRoleFromString(std::string_view rawValue) noexcept {
  return platform::foundation::caseNamed(allMessageRoles, rawValue);
}

// Without functions of its own the enum would go through nlohmann's default for enums, which
// writes the underlying number and not the name.
void to_json(nlohmann::json& value, MessageRole role) { value = std::string(toString(role)); }
void to_json(nlohmann::ordered_json& value, MessageRole role) { value = std::string(toString(role)); }
void from_json(const nlohmann::json& value, MessageRole& role) { decodeRole(value, role); }
void from_json(const nlohmann::ordered_json& value, MessageRole& role) { decodeRole(value, role); }

// These stand outside the unnamed namespace, in the namespace of the types, where nlohmann's
// argument-dependent lookup searches for to_json and from_json.
KIVO_JSON_CODING(MessageImageAttachment)
KIVO_JSON_CODING(MessageToolInteractionState)
KIVO_JSON_CODING(MessageToolResult)
KIVO_JSON_CODING(MessageToolCall)
KIVO_JSON_CODING(Message)

}  // namespace kivo::provider_message
