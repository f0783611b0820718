#pragma once

#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Json/JsonFwd.hpp"

namespace kivo::kit_llm {

// A tool call whose arguments are not a JSON object. what():
// "工具调用 <tool name>（<tool call id>）的 arguments 不是有效 JSON 对象".
class LLMToolCallValidationError : public std::exception {
 public:
  static LLMToolCallValidationError invalidArguments(std::string toolCallID, std::string toolName);

  const std::string& toolCallID() const noexcept { return toolCallID_; }
  const std::string& toolName() const noexcept { return toolName_; }
  const std::string& description() const noexcept { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

  friend bool operator==(const LLMToolCallValidationError& a, const LLMToolCallValidationError& b) noexcept {
    return a.toolCallID_ == b.toolCallID_ && a.toolName_ == b.toolName_;
  }

 private:
  LLMToolCallValidationError(std::string toolCallID, std::string toolName);

  std::string toolCallID_;
  std::string toolName_;
  std::string description_;
};

// One call of a tool by the model.
struct LLMToolCall {
  std::string id;         // answered by the tool message whose toolCallID is this id
  std::string name;       // the tool's name
  std::string arguments;  // JSON text; a valid call holds a JSON object

  // Throws LLMToolCallValidationError::invalidArguments unless `arguments` parses as a JSON object.
  void validateArguments() const;

  // The most bytes of arguments a call may carry, and all the calls of one answer together. A
  // streamed call whose arguments grow past either keeps none of them: its arguments become
  // omittedArguments(their size).
  static constexpr std::size_t maximumArgumentBytes = 1024 * 1024;
  static constexpr std::size_t maximumAnswerArgumentBytes = 8 * 1024 * 1024;
  // {"kivo.omittedArgumentBytes":<bytes>}: the arguments of a call that were too long to keep.
  static std::string omittedArguments(std::size_t bytes);
  // The byte count of an omittedArguments text; none for any other text.
  static std::optional<std::size_t> omittedArgumentBytes(std::string_view arguments);

  friend bool operator==(const LLMToolCall&, const LLMToolCall&) = default;
};

// JSON: {"id", "name", "arguments"}, all required strings, written in that order.
void to_json(nlohmann::json& value, const LLMToolCall& call);
void to_json(nlohmann::ordered_json& value, const LLMToolCall& call);
void from_json(const nlohmann::json& value, LLMToolCall& call);
void from_json(const nlohmann::ordered_json& value, LLMToolCall& call);

}  // namespace kivo::kit_llm
