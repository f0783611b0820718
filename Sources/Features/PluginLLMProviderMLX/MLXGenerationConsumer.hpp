#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "KitLLM/Provider/LLMStreamingProviding.hpp"
#include "KitLLM/Records/LLMResponse.hpp"
#include "KitLLM/Records/LLMStreamChunk.hpp"
#include "KitLLM/Records/LLMToolCall.hpp"
#include "KitLocalLM/ChatMessage.hpp"
#include "KitLocalLM/GenerationEvent.hpp"
#include "Platform/Async/Task.hpp"

namespace kivo::plugin_llm_provider_mlx {

// Folds the events of one generation into its answer: every text piece and every accepted tool call
// goes to the caller's callback as a chunk, the summary sets the token counts and the stop reason,
// and the first rejected tool call is kept for the runtime to fail with. All text ends up in the
// content; a family that keeps its reasoning apart (gpt_oss's analysis channel) has it streamed as
// reasoning chunks and kept as the answer's reasoning text.
class MLXGenerationConsumer {
 public:
  using ChunkHandler = kit_llm::LLMStreamingProviding::ChunkHandler;

  static constexpr const char* generatingTitle = "生成中";
  static constexpr const char* toolCallTitle = "工具调用";

  // Handles one event; awaits `onChunk` for a text piece or a tool call.
  platform::async::Task<void> consume(kit_local_lm::GenerationEvent event, const ChunkHandler& onChunk);
  kit_llm::LLMResponse response(std::optional<std::string> model) const;

  // A tool call's arguments as compact JSON text; "{}" when they cannot be written.
  static std::string argumentsText(const kit_local_lm::JSONObject& arguments);

  const std::string& content() const noexcept { return content_; }
  const std::vector<kit_llm::LLMToolCall>& toolCalls() const noexcept { return toolCalls_; }
  const std::optional<kit_local_lm::RejectedToolCall>& rejection() const noexcept { return rejection_; }

 private:
  std::string content_;
  std::string reasoning_;
  std::vector<kit_llm::LLMToolCall> toolCalls_;
  std::optional<std::int64_t> inputTokenCount_;
  std::optional<std::int64_t> cachedInputTokenCount_;
  std::optional<std::int64_t> outputTokenCount_;
  std::optional<std::string> stopReason_;
  std::optional<kit_local_lm::RejectedToolCall> rejection_;
};

}  // namespace kivo::plugin_llm_provider_mlx
