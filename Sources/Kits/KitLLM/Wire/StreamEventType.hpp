#pragma once

#include <optional>
#include <string_view>

namespace kivo::kit_llm {

// The kind of one parsed stream event: the event names and delta kinds of the messages format's
// server-sent events, plus `unknown`. Raw values: "message_start", "message_delta", "message_stop",
// "content_block_start", "content_block_delta", "content_block_stop", "thinking_delta",
// "text_delta", "input_json_delta", "signature_delta", "ping", "unknown".
enum class StreamEventType {
  messageStart,
  messageDelta,
  messageStop,
  contentBlockStart,
  contentBlockDelta,
  contentBlockStop,
  thinkingDelta,
  textDelta,
  inputJsonDelta,
  signatureDelta,
  ping,
  unknown,
};

std::string_view rawValue(StreamEventType type) noexcept;

// Exactly one of the twelve raw values (case-sensitive); nothing otherwise.
std::optional<StreamEventType> streamEventTypeFromRawValue(std::string_view rawValue) noexcept;

}  // namespace kivo::kit_llm
