#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "KitLocalLM/ChatMessage.hpp"

namespace kivo::kit_local_lm {

// How a model family writes tool calls:
// - `json`: <tool_call>{"name": …, "arguments": {…}}</tool_call> (Qwen, Hermes-style templates);
// - `xmlFunction`: <tool_call><function=name><parameter=key>value</parameter></function></tool_call>
//   (Qwen3-Coder);
// - `llama3JSON`: {"name": …, "parameters": {…}} as the whole reply, optionally after <|python_tag|>;
// - `mistral`: [TOOL_CALLS][{"name": …, "arguments": {…}}, …] or [TOOL_CALLS]name[ARGS]{…};
// - `phi4`: <|tool_call|>[{"name": …, "arguments": {…}}]<|/tool_call|>;
// - `gemma`: <|tool_call>call:name{key:<|"|>text<|"|>,…}<tool_call|>;
// - `glm`: <tool_call>name<arg_key>key</arg_key><arg_value>value</arg_value>…</tool_call>;
// - `harmony`: the reply is a run of messages "<|channel|>NAME<|message|>…<|end|>", each after
//   "<|start|>assistant" but the first: the analysis channel is reasoning, the final one (and a
//   commentary without a recipient) the answer, and a message to "functions.NAME" (written as
//   "to=functions.NAME" in its header) a call with JSON arguments, ended by <|call|> (gpt_oss).
enum class ToolCallFormat { json, xmlFunction, llama3JSON, mistral, phi4, gemma, glm, harmony };

// "json", "xml_function", "llama3_json", "mistral", "phi4", "gemma", "glm", "harmony".
std::string_view toString(ToolCallFormat format);

// Why a tool call the model wrote was not passed on as a call.
enum class RejectionReason {
  malformedSyntax,        // the markers are there but what is between them does not parse
  incompleteOutput,       // the reply ended (end token, length, cancel) inside a call
  missingToolName,        // the call names no tool
  undeclaredTool,         // the call names a tool that was not offered
  invalidArguments,       // the arguments are not an object, or fail the strict check
  resourceLimitExceeded,  // the call's raw text grew past the runtime's cap (64 KiB)
};

// "malformed_syntax", "incomplete_output", "missing_tool_name", "undeclared_tool",
// "invalid_arguments", "resource_limit_exceeded".
std::string_view toString(RejectionReason reason);

// A rejected call: what was found of it, and a preview of its raw text (at most 256 bytes, cut at
// a character boundary; `truncated` when cut) with the raw text's full length in bytes.
struct RejectedToolCall {
  RejectionReason reason = RejectionReason::malformedSyntax;
  ToolCallFormat format = ToolCallFormat::json;
  std::optional<std::string> name;
  std::optional<std::string> id;
  std::string preview;
  std::size_t rawBytes = 0;
  bool truncated = false;
  std::optional<std::string> detail;

  friend bool operator==(const RejectedToolCall&, const RejectedToolCall&) = default;
};

// "stop": an end token; "length": the token limit or the model's context was reached;
// "cancelled": the cancel token was set (or the event channel was closed by its reader).
enum class StopReason { stop, length, cancelled };

std::string_view toString(StopReason reason);

// A piece of the reply's text, outside any tool call. Pieces are whole UTF-8 characters.
struct TextPiece {
  std::string text;

  friend bool operator==(const TextPiece&, const TextPiece&) = default;
};

// A piece of the reply's reasoning (harmony's analysis channel), apart from its text.
struct ReasoningPiece {
  std::string text;

  friend bool operator==(const ReasoningPiece&, const ReasoningPiece&) = default;
};

// The last event of every reply that was generated.
struct GenerationInfo {
  std::int64_t promptTokenCount = 0;        // prompt tokens processed for this reply (cached ones not counted)
  std::int64_t cachedPromptTokenCount = 0;  // prompt tokens reused from the session's key-value cache
  std::int64_t generationTokenCount = 0;    // tokens generated, the end token included
  double promptTime = 0;                    // seconds spent processing the prompt
  double generateTime = 0;                  // seconds from the first generated token to the last
  StopReason stopReason = StopReason::stop;

  double promptTokensPerSecond() const { return promptTime > 0 ? promptTokenCount / promptTime : 0; }
  double tokensPerSecond() const { return generateTime > 0 ? generationTokenCount / generateTime : 0; }

  friend bool operator==(const GenerationInfo&, const GenerationInfo&) = default;
};

// What a chat session streams while it answers, in order: text and reasoning pieces, tool calls
// and rejected calls as they complete, then one GenerationInfo.
using GenerationEvent = std::variant<TextPiece, ToolCall, RejectedToolCall, GenerationInfo, ReasoningPiece>;

}  // namespace kivo::kit_local_lm
