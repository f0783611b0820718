#include "KitLLM/Wire/StreamChunk.hpp"

namespace kivo::kit_llm {

StreamChunk StreamChunk::withResponseID(const std::optional<std::string>& newResponseID) const {
  StreamChunk copy = *this;
  if (newResponseID && !copy.responseID) copy.responseID = newResponseID;
  return copy;
}

StreamChunk StreamChunk::withRawStreamPayload(std::optional<std::string> newRawStreamPayload) const {
  StreamChunk copy = *this;
  copy.rawStreamPayload = std::move(newRawStreamPayload);
  return copy;
}

StreamChunk StreamChunk::withToolCalls(std::optional<std::vector<LLMToolCall>> newToolCalls) const {
  StreamChunk copy = *this;
  copy.toolCalls = std::move(newToolCalls);
  return copy;
}

}  // namespace kivo::kit_llm
