/*
 * Holds the JSON conversions of images, roles, tool calls and redacted thinking blocks, and the
 * argument checks of tool calls. Decoders read required fields and let JsonError pass to the
 * caller. Arguments too long to keep are replaced by a small marker object, which one function
 * writes and another recognises by the same prefix.
 */
#include <charconv>

#include "KitLLM/Records/LLMRedactedThinkingBlock.hpp"
#include "KitLLM/Records/LLMToolCall.hpp"
#include "KitLLM/Records/MessageImage.hpp"
#include "KitLLM/Records/MessageRole.hpp"
#include "Platform/Foundation/EnumCases.hpp"
#include "Platform/Json/JsonCoding.hpp"

namespace kivo::kit_llm {

namespace json = platform::json;

namespace {

template <class BasicJson>
void encodeJson(BasicJson& value, const MessageImage& image) {
  value = BasicJson::object();
  value["data"] = image.data;
  value["mimeType"] = image.mimeType;
}

template <class BasicJson>
void decodeJson(const BasicJson& value, MessageImage& image) {
  // The fields are gathered in a local, so a missing or mistyped one throws before the caller's
  // image changes.
  MessageImage decoded;
  decoded.data = json::require<platform::foundation::Bytes>(value, "data");
  decoded.mimeType = json::require<std::string>(value, "mimeType");
  image = std::move(decoded);
}

template <class BasicJson>
void readRole(const BasicJson& value, MessageRole& role) {
  const auto text = json::decode<std::string>(value);
  auto decoded = messageRoleFromString(text);
  // An unlisted text is an error and is not mapped to the role unknown; that role is read from the
  // text "unknown" alone.
  if (!decoded) throw json::JsonError(json::JsonError::Kind::invalidValue, "not a message role: " + text);
  role = *decoded;
}

template <class BasicJson>
void encodeJson(BasicJson& value, const LLMToolCall& call) {
  value = BasicJson::object();
  value["id"] = call.id;
  value["name"] = call.name;
  value["arguments"] = call.arguments;
}

template <class BasicJson>
void decodeJson(const BasicJson& value, LLMToolCall& call) {
  LLMToolCall decoded;
  decoded.id = json::require<std::string>(value, "id");
  decoded.name = json::require<std::string>(value, "name");
  decoded.arguments = json::require<std::string>(value, "arguments");
  call = std::move(decoded);
}

}  // namespace

KIVO_JSON_CODING(MessageImage)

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
    case MessageRole::status:
      return "status";
    case MessageRole::error:
      return "error";
    case MessageRole::unknown:
      return "unknown";
  }
  // Reached just for a value outside the enumerators. With no default in the switch, compilers can
  // warn when a new role lacks its case.
  return "unknown";
}

std::optional<MessageRole> messageRoleFromString(std::string_view rawValue) noexcept {
  // Keep this list in step with the switch above: a role left out could still be written but not
  // read back.
  return platform::foundation::caseNamed(
      {MessageRole::system, MessageRole::user, MessageRole::assistant, MessageRole::tool, MessageRole::status,
       MessageRole::error, MessageRole::unknown},
      rawValue);
}

void to_json(nlohmann::json& value, MessageRole role) { value = std::string(toString(role)); }
void to_json(nlohmann::ordered_json& value, MessageRole role) { value = std::string(toString(role)); }
void from_json(const nlohmann::json& value, MessageRole& role) { readRole(value, role); }
void from_json(const nlohmann::ordered_json& value, MessageRole& role) { readRole(value, role); }

// nlohmann turns a braced list of pairs that start with a string into an object, hence the double
// braces.
void to_json(nlohmann::json& value, const LLMRedactedThinkingBlock& block) { value = {{"data", block.data}}; }
void to_json(nlohmann::ordered_json& value, const LLMRedactedThinkingBlock& block) { value = {{"data", block.data}}; }
void from_json(const nlohmann::json& value, LLMRedactedThinkingBlock& block) {
  block = {json::require<std::string>(value, "data")};
}
void from_json(const nlohmann::ordered_json& value, LLMRedactedThinkingBlock& block) {
  block = {json::require<std::string>(value, "data")};
}

LLMToolCallValidationError::LLMToolCallValidationError(std::string toolCallID, std::string toolName)
    : toolCallID_(std::move(toolCallID)), toolName_(std::move(toolName)) {
  // Uses the members because the parameters of the same meaning have already been moved from.
  description_ = "工具调用 " + toolName_ + "（" + toolCallID_ + "）的 arguments 不是有效 JSON 对象";
}

LLMToolCallValidationError LLMToolCallValidationError::invalidArguments(std::string toolCallID, std::string toolName) {
  return LLMToolCallValidationError(std::move(toolCallID), std::move(toolName));
}

void LLMToolCall::validateArguments() const {
  const auto parsed = json::tryParse(arguments);
  // Parsing alone is not enough: "[]" is valid JSON but an array, so it throws as well.
  if (!parsed || !parsed->is_object()) throw LLMToolCallValidationError::invalidArguments(id, name);
}

namespace {
// Shared by the writer and the reader of the marker, so that the two cannot drift apart.
constexpr std::string_view omittedArgumentsPrefix = "{\"kivo.omittedArgumentBytes\":";
}

// For 2048 the result is {"kivo.omittedArgumentBytes":2048}. As this is itself a JSON object, a
// call carrying it still passes validateArguments.
std::string LLMToolCall::omittedArguments(std::size_t bytes) {
  return std::string(omittedArgumentsPrefix) + std::to_string(bytes) + "}";
}

std::optional<std::size_t> LLMToolCall::omittedArgumentBytes(std::string_view arguments) {
  // The prefix does not end in a brace, so a text passing both tests is at least one character
  // longer than the prefix, and the length computed below cannot wrap. With 2048 the text has 34
  // characters: 34 - 29 - 1 leaves 4 digits.
  if (!arguments.starts_with(omittedArgumentsPrefix) || !arguments.ends_with('}')) return std::nullopt;
  const auto digits = arguments.substr(omittedArgumentsPrefix.size(), arguments.size() - omittedArgumentsPrefix.size() - 1);
  std::size_t bytes = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), bytes);
  // The number must fill the whole space between prefix and brace. "12x" stops early, "-5" and an
  // empty space do not parse as unsigned, and a count too large for size_t reports an error; each
  // gives none.
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
  return bytes;
}

KIVO_JSON_CODING(LLMToolCall)

}  // namespace kivo::kit_llm
