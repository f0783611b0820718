/*
 * Converts stream event kinds to their wire texts and back by scanning one shared table, so the
 * two directions cannot disagree.
 */
#include "KitLLM/Wire/StreamEventType.hpp"

#include <array>
#include <utility>

namespace kivo::kit_llm {

namespace {

// The size must match the pairs: a larger one adds value-initialized entries, and an empty text
// would then read as messageStart.
constexpr std::array<std::pair<StreamEventType, std::string_view>, 12> rawValues = {{
    {StreamEventType::messageStart, "message_start"},
    {StreamEventType::messageDelta, "message_delta"},
    {StreamEventType::messageStop, "message_stop"},
    {StreamEventType::contentBlockStart, "content_block_start"},
    {StreamEventType::contentBlockDelta, "content_block_delta"},
    {StreamEventType::contentBlockStop, "content_block_stop"},
    {StreamEventType::thinkingDelta, "thinking_delta"},
    {StreamEventType::textDelta, "text_delta"},
    {StreamEventType::inputJsonDelta, "input_json_delta"},
    {StreamEventType::signatureDelta, "signature_delta"},
    {StreamEventType::ping, "ping"},
    {StreamEventType::unknown, "unknown"},
}};

}  // namespace

std::string_view rawValue(StreamEventType type) noexcept {
  for (const auto& [kind, text] : rawValues) {
    if (kind == type) return text;
  }
  // Reached only for a value without a pair in the table, such as an enumerator added without one.
  return "unknown";
}

// "unknown" gives the enumerator, while an unlisted text such as "Ping" gives nothing.
std::optional<StreamEventType> streamEventTypeFromRawValue(std::string_view rawValue) noexcept {
  for (const auto& [kind, text] : rawValues) {
    if (text == rawValue) return kind;
  }
  return std::nullopt;
}

}  // namespace kivo::kit_llm
