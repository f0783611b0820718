/*
 * Turns JSON-RPC text into one of four message cases and back. Decoding parses the text, read
 * locates the id, and readMessage chooses the case by which keys are present; a JsonError raised
 * there is rethrown with the id to answer with. Encoding builds no JSON document, so it must place
 * commas and braces itself.
 */
#include "ProviderACP/ACPMessage.hpp"

#include "ProviderACP/WireCoding.hpp"

namespace kivo::provider_acp {

namespace {

using wire::Json;
using wire::JsonError;

constexpr std::string_view jsonRPCVersion = "2.0";

// A null counts as absent here, so "params":null reads as no params.
std::optional<JSONValue> optionalValue(const Json& json, std::string_view key) {
  return wire::getOptional<JSONValue>(json, key);
}

// A well-formed "error" object; any failure to read one is discarded.
std::optional<ACPError> readableError(const Json& json) {
  // Discarding a failure lets the caller fall back to a response:
  // {"jsonrpc":"2.0","id":1,"error":{"code":5}} lacks a message and becomes a response without a
  // result.
  const Json* error = wire::member(json, "error");
  if (error == nullptr || error->is_null()) return std::nullopt;
  try {
    return error->get<ACPError>();
  } catch (const JsonError&) {
    return std::nullopt;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

// Text, numbers and null can be ids; objects, arrays and Booleans cannot.
bool isValidID(const Json& id) { return id.is_string() || id.is_number() || id.is_null(); }

// A null id pointer means the key is missing; an id of JSON null arrives as a valid pointer and
// still makes a request or response.
ACPMessage readMessage(const Json& json, const Json* id) {
  const auto version = wire::require<std::string>(json, "jsonrpc");
  if (version != jsonRPCVersion) {
    throw JsonError(JsonError::Kind::invalidValue, "不支持的 JSON-RPC 版本：" + version);
  }
  if (id != nullptr && !isValidID(*id)) {
    throw JsonError(JsonError::Kind::typeMismatch, "an id is text, a number or null", "id");
  }
  const bool hasMethod = wire::member(json, "method") != nullptr;
  // Tested first, so a message with both id and method is a request even if it also carries result
  // or error.
  if (id != nullptr && hasMethod) {
    return ACPMessage::request(JSONValue::fromJSON(*id), wire::require<std::string>(json, "method"),
                               optionalValue(json, "params"));
  }
  if (id != nullptr) {
    if (auto error = readableError(json)) return ACPMessage::error(JSONValue::fromJSON(*id), std::move(*error));
    // Looked up with member and not optionalValue, because a null result must stay a present null
    // and differ from a missing key.
    const Json* result = wire::member(json, "result");
    return ACPMessage::response(JSONValue::fromJSON(*id),
                                result == nullptr ? std::nullopt : std::optional(JSONValue::fromJSON(*result)));
  }
  if (hasMethod) {
    return ACPMessage::notification(wire::require<std::string>(json, "method"), optionalValue(json, "params"));
  }
  throw JsonError(JsonError::Kind::invalidValue,
                  "消息必须携带 id（request/response）或 method（request/notification）");
}

// Any failure after the text was read as JSON is an invalid message, answered with the message's
// own id when it has a valid one.
ACPMessage read(const Json& json) {
  if (!json.is_object()) {
    throw ACPInvalidMessageError(
        JsonError(JsonError::Kind::typeMismatch, std::string("expected an object, found ") + json.type_name()),
        JSONValue::null());
  }
  const Json* id = wire::member(json, "id");
  try {
    return readMessage(json, id);
  } catch (const JsonError& reason) {
    // The id is checked again because it may be the very cause of the failure: an id of [1] is
    // answered with null, while a wrong version with id 7 is answered with 7.
    throw ACPInvalidMessageError(reason,
                                 id != nullptr && isValidID(*id) ? JSONValue::fromJSON(*id) : JSONValue::null());
  }
}

}  // namespace

std::optional<JSONValue> ACPMessage::id() const {
  return std::visit(
      [](const auto& message) -> std::optional<JSONValue> {
        // Decided at compile time for each alternative; Notification has no id member and takes
        // the other branch.
        if constexpr (requires { message.id; }) {
          return message.id;
        } else {
          return std::nullopt;
        }
      },
      value_);
}

std::optional<std::string> ACPMessage::method() const {
  if (const auto* request = asRequest()) return request->method;
  if (const auto* notification = asNotification()) return notification->method;
  return std::nullopt;
}

std::string ACPMessage::encoded() const {
  // The envelope's members in their fixed order, written straight to text (a document first would
  // cost a copy of every message, and streamed answers send one message per token).
  std::string text = "{\"jsonrpc\":";
  JSONValue::appendString(jsonRPCVersion, text);
  // The comma always goes in front, which is right only because some member has already been
  // written to the object that is open at that point. A null pointer writes nothing.
  const auto member = [&text](std::string_view key, const JSONValue* value) {
    if (value == nullptr) return;
    text.push_back(',');
    JSONValue::appendString(key, text);
    text.push_back(':');
    value->appendText(text);
  };
  const auto methodAndParams = [&](const std::string& method, const std::optional<JSONValue>& params) {
    text += ",\"method\":";
    JSONValue::appendString(method, text);
    member("params", params ? &*params : nullptr);
  };
  if (const auto* request = asRequest()) {
    member("id", &request->id);
    methodAndParams(request->method, request->params);
  } else if (const auto* response = asResponse()) {
    member("id", &response->id);
    member("result", response->result ? &*response->result : nullptr);
  } else if (const auto* error = asError()) {
    member("id", &error->id);
    text += ",\"error\":{\"code\":" + std::to_string(error->error.code) + ",\"message\":";
    JSONValue::appendString(error->error.message, text);
    // Lands inside the error object, whose brace is still open, and follows the message, so the
    // leading comma fits.
    member("data", error->error.data ? &*error->error.data : nullptr);
    text.push_back('}');
  } else if (const auto* notification = asNotification()) {
    methodAndParams(notification->method, notification->params);
  }
  text.push_back('}');
  return text;
}

// Parsing runs before read is entered, so malformed text fails with the parser's error and carries
// no id.
ACPMessage ACPMessage::decoded(std::string_view bytes) { return read(platform::json::parse(bytes)); }

}  // namespace kivo::provider_acp
