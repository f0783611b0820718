/*
 * Splits the event variant of one generation into stream chunks for the caller and running totals
 * for the final answer. consume() handles one event per call, adding to the members before it
 * awaits the callback, and response() copies those members out without changing them. The members
 * have no lock, so calls on one object must not overlap.
 */
#include "PluginLLMProviderMLX/MLXGenerationConsumer.hpp"

#include <utility>
#include <variant>

#include "Platform/Foundation/UUID.hpp"
#include "Platform/Unicode/UTF8.hpp"

namespace kivo::plugin_llm_provider_mlx {

std::string MLXGenerationConsumer::argumentsText(const kit_local_lm::JSONObject& arguments) {
  auto text = kit_local_lm::JSONValue(arguments).compactText();
  // Falls back to an empty object so that the stored arguments remain valid UTF-8 JSON text.
  if (!text || !platform::unicode::isValidUTF8(*text)) return "{}";
  return std::move(*text);
}

platform::async::Task<void> MLXGenerationConsumer::consume(kit_local_lm::GenerationEvent event,
                                                           const ChunkHandler& onChunk) {
  if (auto* piece = std::get_if<kit_local_lm::TextPiece>(&event)) {
    // Append before the move below, which leaves piece->text unspecified.
    content_ += piece->text;
    kit_llm::LLMStreamChunk chunk;
    chunk.content = std::move(piece->text);
    chunk.eventTitle = generatingTitle;
    co_await onChunk(std::move(chunk));
  } else if (auto* reasoning = std::get_if<kit_local_lm::ReasoningPiece>(&event)) {
    reasoning_ += reasoning->text;
    kit_llm::LLMStreamChunk chunk;
    chunk.reasoningContent = std::move(reasoning->text);
    chunk.eventTitle = generatingTitle;
    co_await onChunk(std::move(chunk));
  } else if (auto* call = std::get_if<kit_local_lm::ToolCall>(&event)) {
    kit_llm::LLMToolCall made;
    // The id is made here, so two calls with equal name and arguments stay distinct.
    made.id = platform::foundation::UUID::random().uuidString();
    made.name = call->name;
    made.arguments = argumentsText(call->arguments);
    // Stores a copy, then moves the original into the chunk, so both carry the same id.
    toolCalls_.push_back(made);
    kit_llm::LLMStreamChunk chunk;
    chunk.toolCalls = std::vector<kit_llm::LLMToolCall>(1, std::move(made));
    chunk.eventTitle = toolCallTitle;
    co_await onChunk(std::move(chunk));
  } else if (auto* info = std::get_if<kit_local_lm::GenerationInfo>(&event)) {
    // Cached tokens are added back in: 20 prompt tokens plus 100 cached ones give 120. A later
    // summary replaces these values.
    inputTokenCount_ = info->promptTokenCount + info->cachedPromptTokenCount;
    cachedInputTokenCount_ = info->cachedPromptTokenCount >= 1 ? std::optional(info->cachedPromptTokenCount) : std::nullopt;
    outputTokenCount_ = info->generationTokenCount;
    stopReason_ = std::string(kit_local_lm::toString(info->stopReason));
  } else if (auto* rejected = std::get_if<kit_local_lm::RejectedToolCall>(&event)) {
    if (!rejection_) rejection_ = std::move(*rejected);
  }
}

kit_llm::LLMResponse MLXGenerationConsumer::response(std::optional<std::string> model) const {
  kit_llm::LLMResponse response;
  response.content = content_;
  if (!reasoning_.empty()) response.reasoningContent = reasoning_;
  response.model = std::move(model);
  if (!toolCalls_.empty()) response.toolCalls = toolCalls_;
  response.inputTokenCount = inputTokenCount_;
  response.outputTokenCount = outputTokenCount_;
  response.cachedInputTokenCount = cachedInputTokenCount_;
  response.stopReason = stopReason_;
  return response;
}

}  // namespace kivo::plugin_llm_provider_mlx
