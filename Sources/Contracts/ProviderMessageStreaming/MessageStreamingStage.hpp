#pragma once

#include <optional>
#include <string_view>

namespace kivo::provider_message_streaming {

// Where a conversation's live answer stands:
// - idle: nothing is being streamed (also for a conversation never seen);
// - sending: the request is out, no output yet;
// - thinking: the last output was reasoning text;
// - generating: the last output was answer text.
enum class MessageStreamingStage { idle, sending, thinking, generating };

// The raw text is the case name; fromString accepts exactly the four names.
std::string_view toString(MessageStreamingStage stage) noexcept;
std::optional<MessageStreamingStage> messageStreamingStageFromString(std::string_view text) noexcept;

}  // namespace kivo::provider_message_streaming
