/*
 * Reads a message out of a JSON error body and pairs it with the HTTP status the caller supplies;
 * the status is never looked for in the body. The public parsers share the same helpers, which
 * give nothing for absent data, text that does not parse, or JSON without a message in a known
 * place. A separate lookup takes the status from an error object instead of a body.
 */
#include "KitLLM/Service/ProviderHTTPError.hpp"

#include "KitLLM/Service/ProviderRetryPolicy.hpp"
#include "Platform/Json/Json.hpp"

namespace kivo::kit_llm {

namespace {

namespace pj = platform::json;
using platform::foundation::Bytes;

ProviderHTTPError makeError(std::string message, std::optional<std::int64_t> statusCode) {
  // The `statusCode &&` test guards the dereference and makes an absent status not retryable; 503
  // gives true, 404 gives false.
  return {std::move(message), statusCode, statusCode && ProviderRetryPolicy::isRetryableStatus(*statusCode)};
}

std::optional<pj::Json> parseObject(const Bytes& data) {
  auto value = pj::tryParse(platform::foundation::asText(data));
  // Arrays, strings and other valid JSON that is not an object count as unreadable, so the helpers
  // below can look up keys directly.
  if (!value || !value->is_object()) return std::nullopt;
  return value;
}

// {"error": {"message": text}}, the error answer of both formats.
std::optional<std::string> errorAnswerMessage(const pj::Json& object) {
  const auto error = object.find("error");
  if (error == object.end() || !error->is_object()) return std::nullopt;
  const auto message = error->find("message");
  // The type is checked before get<std::string>(), which throws on a value that is not a string.
  if (message == error->end() || !message->is_string()) return std::nullopt;
  return message->get<std::string>();
}

std::optional<ProviderHTTPError> parseGeneric(const std::optional<pj::Json>& object,
                                              std::optional<std::int64_t> statusCode) {
  if (!object) return std::nullopt;
  if (auto message = errorAnswerMessage(*object)) return makeError(std::move(*message), statusCode);
  // Reached also when "error" exists in another shape: {"error": "busy", "message": "slow down"}
  // gives "slow down".
  const auto message = object->find("message");
  if (message != object->end() && message->is_string()) return makeError(message->get<std::string>(), statusCode);
  return std::nullopt;
}

std::optional<ProviderHTTPError> parseFormat(const std::optional<Bytes>& data, std::optional<std::int64_t> statusCode) {
  if (!data) return std::nullopt;
  const auto object = parseObject(*data);
  if (object) {
    if (auto message = errorAnswerMessage(*object)) return makeError(std::move(*message), statusCode);
  }
  return parseGeneric(object, statusCode);
}

}  // namespace

std::optional<ProviderHTTPError> ProviderHTTPErrorParser::parseOpenAICompatible(
    const std::optional<Bytes>& data, std::optional<std::int64_t> statusCode) {
  return parseFormat(data, statusCode);
}

std::optional<ProviderHTTPError> ProviderHTTPErrorParser::parseAnthropicCompatible(
    const std::optional<Bytes>& data, std::optional<std::int64_t> statusCode) {
  return parseFormat(data, statusCode);
}

std::optional<ProviderHTTPError> ProviderHTTPErrorParser::parseGenericJSON(const std::optional<Bytes>& data,
                                                                           std::optional<std::int64_t> statusCode) {
  if (!data) return std::nullopt;
  return parseGeneric(parseObject(*data), statusCode);
}

std::optional<std::int64_t> VendorLLMHTTPErrorParsing::statusCode(const std::exception& error) {
  // A cast across to an unrelated base: it succeeds when the object's dynamic type derives
  // publicly from both classes.
  if (const auto* provider = dynamic_cast<const LLMHTTPErrorProviding*>(&error)) return provider->statusCode();
  return std::nullopt;
}

}  // namespace kivo::kit_llm
