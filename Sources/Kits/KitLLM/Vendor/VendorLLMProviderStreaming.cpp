// Streamed requests of the chat-completions and messages formats: the body is built like the
// non-streamed one (prepared messages, "stream": true), every event block is parsed, its tool calls
// get their own names back, and the chunks are folded into one StreamingAccumulator.

#include <exception>
#include <functional>
#include <memory>
#include <utility>

#include "KitLLM/Messages/AnthropicCompatibleProviderAdapter.hpp"
#include "KitLLM/Service/VendorAPIError.hpp"
#include "KitLLM/Vendor/VendorLLMProvider.hpp"
#include "KitLLM/Vendor/VendorLLMProviderDetail.hpp"
#include "KitLLM/Wire/StreamingAccumulator.hpp"
#include "Platform/Async/WorkerPool.hpp"
#include "Platform/Foundation/Bytes.hpp"
#include "Platform/Json/Json.hpp"

namespace kivo::kit_llm {

namespace {

namespace async = platform::async;
namespace pj = platform::json;
using async::Task;
using ChunkHandler = LLMStreamingProviding::ChunkHandler;

// What a line handler needs for the whole stream; shared by the handler's calls, which never overlap.
template <class Adapter>
struct StreamState {
  Adapter adapter;
  std::optional<VendorLLMProvider::ToolNameMap> names;
  StreamingAccumulator accumulator;
  ChunkHandler onChunk;
  std::vector<StreamChunk> chunks;  // the chunks of the block being handled
};

// Gives the calls whose wire name is in the map their own name again; other names stay.
bool restoreNames(std::vector<LLMToolCall>& calls, const std::optional<VendorLLMProvider::ToolNameMap>& names) {
  if (!names || names->empty()) return false;
  bool changed = false;
  for (LLMToolCall& call : calls) {
    if (const auto own = names->find(call.name); own != names->end()) {
      call.name = own->second;
      changed = true;
    }
  }
  return changed;
}

Task<bool> handleChatCompletionsBlock(std::shared_ptr<StreamState<OpenAICompatibleProviderAdapter>> state,
                                      std::string_view block) {
  std::optional<StreamTextDelta> textDelta;
  try {
    // The service hands over the blocks its framer cut, which are UTF-8.
    textDelta = state->adapter.parseFramedStreamEvent(platform::foundation::asBytes(block), state->chunks);
  } catch (...) {
    state->accumulator.fail(std::current_exception());
    co_return false;
  }
  // Each chunk (or the text delta) is folded in place and its pieces are awaited here, in the
  // block's own task: a chunk costs no task of its own.
  const bool collect = static_cast<bool>(state->onChunk);
  if (textDelta) {
    const bool more = state->accumulator.fold(*textDelta, collect);
    for (LLMStreamChunk& piece : state->accumulator.pending) {
      Task<void> delivery = state->onChunk(std::move(piece));
      co_await std::move(delivery);
    }
    co_return more;
  }
  for (StreamChunk& chunk : state->chunks) {
    if (chunk.toolCalls) restoreNames(*chunk.toolCalls, state->names);
    const bool more = state->accumulator.fold(chunk, collect);
    for (LLMStreamChunk& piece : state->accumulator.pending) {
      Task<void> delivery = state->onChunk(std::move(piece));
      co_await std::move(delivery);
    }
    if (!more) co_return false;
  }
  co_return true;
}

Task<bool> handleMessagesBlock(std::shared_ptr<StreamState<AnthropicCompatibleProviderAdapter>> state,
                               std::string_view block) {
  std::optional<StreamChunk> chunk;
  std::optional<StreamTextDelta> textDelta;
  try {
    textDelta = state->adapter.parseFramedStreamEvent(platform::foundation::asBytes(block), chunk);
  } catch (...) {
    state->accumulator.fail(std::current_exception());
    co_return false;
  }
  // The block is the chunk's raw event (or the text delta's); as above, its pieces are awaited here.
  const bool collect = static_cast<bool>(state->onChunk);
  bool more = true;
  if (textDelta) {
    more = state->accumulator.fold(*textDelta, collect, block);
  } else {
    if (!chunk) co_return true;
    if (chunk->toolCalls) restoreNames(*chunk->toolCalls, state->names);
    more = state->accumulator.fold(*chunk, collect, block);
  }
  for (LLMStreamChunk& piece : state->accumulator.pending) {
    Task<void> delivery = state->onChunk(std::move(piece));
    co_await std::move(delivery);
  }
  co_return more;
}

// The steps both formats share once the stream's state is made: the streaming body (prepared
// messages, "stream": true, the options) is built on the worker pool, the address and then the key
// are checked, every event block goes to `handleBlock`, and the accumulator makes the response.
template <class Adapter>
Task<LLMResponse> streamInto(std::shared_ptr<StreamState<Adapter>> state,
                             Task<bool> (*handleBlock)(std::shared_ptr<StreamState<Adapter>>, std::string_view),
                             std::vector<LLMMessage> messages, std::string model,
                             std::optional<LLMToolSchemaList> schemas, LLMConfig settings, std::string baseURL,
                             std::function<Task<std::string>()> loadKey, std::shared_ptr<VendorAPIService> service) {
  // Named before the co_await: GCC 12 destroys the captures of a lambda written inside a co_await
  // expression twice.
  auto buildBody = [adapter = state->adapter, messages = std::move(messages), model, schemas = std::move(schemas),
                    settings] {
    if constexpr (requires { adapter.requestBodyText(messages, model, schemas, "", settings, true); }) {
      return adapter.requestBodyText(messages, model, schemas, "", settings, true);
    } else {
      return pj::dump(adapter.buildStreamingRequestBody(messages, model, schemas, "", settings), {.sortedKeys = true});
    }
  };
  std::string body = co_await async::runBlocking(std::move(buildBody), async::WorkPriority::userInitiated);
  const std::string url = detail::endpointURL(baseURL);
  const std::string key = co_await loadKey();
  auto onBlock = [state, handleBlock](std::string_view block) { return handleBlock(state, block); };
  co_await service->stream(detail::urlRequest(state->adapter.buildRequest(url, key)), std::move(body),
                           std::move(onBlock));
  co_return std::move(state->accumulator).makeResponse(model);
}

}  // namespace

Task<LLMResponse> VendorLLMProvider::openAICompatibleStream(LLMRequest request, ChunkHandler onChunk) {
  const auto configuration = openAICompatibleConfiguration();
  if (!configuration) throw VendorAPIError::requestFailed(providerInfo_.displayName + " 未配置 OpenAI 端点");
  using State = StreamState<OpenAICompatibleProviderAdapter>;
  // A parse counter of its own: only non-streamed answers count in the provider's.
  auto state = std::make_shared<State>(
      State{OpenAICompatibleProviderAdapter(*configuration,
                                            std::make_shared<OpenAICompatibleProviderAdapter::ParseCounter>()),
            std::nullopt,
            StreamingAccumulator(),
            std::move(onChunk),
            {}});
  ToolSchemas tools = sanitizedToolSchemas(request.tools);
  state->names = std::move(tools.second);
  const std::string model = modelFor(request);
  LLMConfig settings = makeConfig(model, request);
  co_return co_await streamInto(
      state, &handleChatCompletionsBlock, std::move(request.messages), model, std::move(tools.first),
      std::move(settings), configuration->baseURL, [this] { return loadAPIKey(); }, apiService_);
}

Task<LLMResponse> VendorLLMProvider::anthropicCompatibleStream(LLMRequest request, ChunkHandler onChunk) {
  const auto configuration = anthropicCompatibleConfiguration();
  if (!configuration) throw VendorAPIError::requestFailed(providerInfo_.displayName + " 未配置 Anthropic 端点");
  using State = StreamState<AnthropicCompatibleProviderAdapter>;
  auto state = std::make_shared<State>(State{AnthropicCompatibleProviderAdapter(*configuration),
                                             std::nullopt,
                                             StreamingAccumulator(),
                                             std::move(onChunk),
                                             {}});
  ToolSchemas tools = sanitizedToolSchemas(request.tools);
  state->names = std::move(tools.second);
  const std::string model = modelFor(request);
  LLMConfig settings = makeConfig(model, request);
  co_return co_await streamInto(
      state, &handleMessagesBlock, std::move(request.messages), model, std::move(tools.first), std::move(settings),
      configuration->baseURL, [this] { return loadAPIKey(); }, apiService_);
}

}  // namespace kivo::kit_llm
