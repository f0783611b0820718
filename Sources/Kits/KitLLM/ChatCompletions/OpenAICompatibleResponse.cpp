/*
 * Turns a parsed chat-completions body into typed records from the top down: `decode` reads the
 * choices, a choice reads its message, and a message reads its tool calls and images. A JSON error
 * thrown at any depth ends the whole decode, so a caller gets a complete record or none. Error
 * bodies are reduced to one message, and the provider error carries either such a text or the
 * fixed one for an answer without choices.
 */
#include "KitLLM/ChatCompletions/OpenAICompatibleResponse.hpp"

#include "KitLLM/Wire/WireJson.hpp"

namespace kivo::kit_llm {

namespace {

namespace pj = platform::json;
using nlohmann::json;

using wire::readList;
using wire::readMember;

OpenAICompatibleResponse::ToolCallData readToolCall(const json& value) {
  OpenAICompatibleResponse::ToolCallData call;
  call.id = pj::require<std::string>(value, "id");
  // With `true` a missing or null member throws instead of giving nothing, so the result can be
  // dereferenced; "message" and "choices" below rely on the same rule.
  call.function = *readMember(value, "function", true, [](const json& function) {
    return OpenAICompatibleResponse::ToolCallData::Function{pj::require<std::string>(function, "name"),
                                                            pj::require<std::string>(function, "arguments")};
  });
  return call;
}

OpenAICompatibleResponse::ImageData readImage(const json& value) {
  OpenAICompatibleResponse::ImageData image;
  image.type = pj::getOptional<std::string>(value, "type");
  image.imageURL = readMember(value, "image_url", false, [](const json& url) {
    return OpenAICompatibleResponse::ImageData::ImageURLData{pj::getOptional<std::string>(url, "url")};
  });
  return image;
}

OpenAICompatibleResponse::Message readMessage(const json& value) {
  OpenAICompatibleResponse::Message message;
  message.content = pj::getOptional<std::string>(value, "content");
  message.toolCalls =
      readMember(value, "tool_calls", false, [](const json& list) { return readList(list, readToolCall); });
  message.reasoningContent = pj::getOptional<std::string>(value, "reasoning_content");
  // An empty "reasoning_content" still counts as present, so it wins over "reasoning", which is
  // then not read at all.
  if (!message.reasoningContent) message.reasoningContent = pj::getOptional<std::string>(value, "reasoning");
  message.refusal = pj::getOptional<std::string>(value, "refusal");
  message.images = readMember(value, "images", false, [](const json& list) { return readList(list, readImage); });
  return message;
}

OpenAICompatibleResponse::Choice readChoice(const json& value) {
  OpenAICompatibleResponse::Choice choice;
  choice.message = *readMember(value, "message", true, readMessage);
  choice.finishReason = pj::getOptional<std::string>(value, "finish_reason");
  return choice;
}

}  // namespace

OpenAICompatibleResponse OpenAICompatibleResponse::decode(const json& body) {
  OpenAICompatibleResponse response;
  // Nothing here checks that the list has an element, so test for one before taking the first
  // choice.
  response.choices = *readMember(body, "choices", true, [](const json& list) { return readList(list, readChoice); });
  response.id = pj::getOptional<std::string>(body, "id");
  response.usage = readMember(body, "usage", false, [](const json& usage) {
    Usage decoded;
    // Assigning through the base type fills just the inherited counts; the total is not among them
    // and is read separately.
    static_cast<ResponseTokenUsage::UsageFields&>(decoded) = ResponseTokenUsage::UsageFields::decode(usage);
    decoded.totalTokens = pj::getOptional<std::int64_t>(usage, "total_tokens");
    return decoded;
  });
  return response;
}

OpenAICompatibleErrorResponse OpenAICompatibleErrorResponse::decode(const json& body) {
  OpenAICompatibleErrorResponse response;
  response.error.message = wire::errorAnswerMessage(body);
  return response;
}

// The base class is initialised first and copies the text, so moving `message` into `message_`
// afterwards cannot empty `what()`. For `noChoices` the fixed text goes to `what()` alone and
// `message()` stays empty.
OpenAICompatibleProviderError::OpenAICompatibleProviderError(Kind kind, std::string message)
    : std::runtime_error(kind == Kind::noChoices ? std::string("No choices in response") : message),
      kind_(kind),
      message_(std::move(message)) {}

OpenAICompatibleProviderError OpenAICompatibleProviderError::apiError(std::string message) {
  return {Kind::apiError, std::move(message)};
}

OpenAICompatibleProviderError OpenAICompatibleProviderError::noChoices() { return {Kind::noChoices, {}}; }

}  // namespace kivo::kit_llm
