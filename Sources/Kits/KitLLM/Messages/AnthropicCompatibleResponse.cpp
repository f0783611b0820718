#include "KitLLM/Messages/AnthropicCompatibleResponse.hpp"

#include "KitLLM/Wire/WireJson.hpp"

namespace kivo::kit_llm {

namespace {

namespace pj = platform::json;
using nlohmann::json;
using wire::readList;
using wire::readMember;

AnthropicCompatibleResponse::ContentBlock readBlock(const json& value) {
  AnthropicCompatibleResponse::ContentBlock block;
  block.type = pj::require<std::string>(value, "type");
  block.text = pj::getOptional<std::string>(value, "text");
  block.id = pj::getOptional<std::string>(value, "id");
  block.name = pj::getOptional<std::string>(value, "name");
  const auto input = readMember(value, "input", false, [](const json& object) {
    if (!object.is_object()) {
      throw pj::JsonError(pj::JsonError::Kind::typeMismatch,
                          "expected an object, found " + std::string(object.type_name()));
    }
    return AnthropicCompatibleAnyValue::decode(object);
  });
  if (input) block.input = std::make_shared<const json>(*input);
  block.thinking = pj::getOptional<std::string>(value, "thinking");
  block.signature = pj::getOptional<std::string>(value, "signature");
  block.data = pj::getOptional<std::string>(value, "data");
  return block;
}

}  // namespace

json AnthropicCompatibleAnyValue::decode(const json& value) {
  if (value.is_number_float()) {
    if (const auto whole = wire::wholeNumber(&value)) return json(*whole);
    return value;
  }
  if (value.is_object()) {
    json object = json::object();
    for (const auto& [key, member] : value.items()) object[key] = decode(member);
    return object;
  }
  if (value.is_array()) {
    json list = json::array();
    for (const json& element : value) list.push_back(decode(element));
    return list;
  }
  return value;
}

AnthropicCompatibleResponse AnthropicCompatibleResponse::decode(const json& body) {
  AnthropicCompatibleResponse response;
  response.content = *readMember(body, "content", true, [](const json& list) { return readList(list, readBlock); });
  response.id = pj::getOptional<std::string>(body, "id");
  response.stopReason = pj::getOptional<std::string>(body, "stop_reason");
  response.usage = readMember(body, "usage", false, [](const json& usage) {
    Usage decoded;
    static_cast<ResponseTokenUsage::UsageFields&>(decoded) = ResponseTokenUsage::UsageFields::decode(usage);
    return decoded;
  });
  return response;
}

AnthropicCompatibleErrorResponse AnthropicCompatibleErrorResponse::decode(const json& body) {
  AnthropicCompatibleErrorResponse response;
  response.error.message = wire::errorAnswerMessage(body);
  return response;
}

AnthropicCompatibleProviderError::AnthropicCompatibleProviderError(Kind kind, std::string message)
    : std::runtime_error(kind == Kind::noContent ? std::string("No content in response") : message),
      kind_(kind),
      message_(std::move(message)) {}

AnthropicCompatibleProviderError AnthropicCompatibleProviderError::apiError(std::string message) {
  return {Kind::apiError, std::move(message)};
}

AnthropicCompatibleProviderError AnthropicCompatibleProviderError::noContent() { return {Kind::noContent, {}}; }

}  // namespace kivo::kit_llm
