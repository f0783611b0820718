#pragma once

#include <functional>

#include "KitLLM/Records/LLMRequest.hpp"
#include "KitLLM/Records/LLMResponse.hpp"
#include "KitLLM/Records/LLMStreamChunk.hpp"
#include "Platform/Async/Task.hpp"

namespace kivo::kit_llm {

// A provider that streams its answers. Found on a SuperLLMProvider with dynamic_cast.
class LLMStreamingProviding {
 public:
  // Receives each piece while the stream runs; the provider awaits it before going on. It returns
  // nothing and must not throw. The piece is handed over by reference, not moved along at each
  // call: it stays valid until the handler's task is done, and the handler may take what it keeps
  // out of it (a handler that takes its piece by value gets it moved in).
  using ChunkHandler = std::function<platform::async::Task<void>(LLMStreamChunk&&)>;

  virtual ~LLMStreamingProviding() = default;

  // The complete response once the stream has ended. May fail after pieces were delivered.
  virtual platform::async::Task<LLMResponse> stream(LLMRequest request, ChunkHandler onChunk) = 0;
};

}  // namespace kivo::kit_llm
