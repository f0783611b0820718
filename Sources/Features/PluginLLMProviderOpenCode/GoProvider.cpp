/*
 * Routes a request by its model id to one of three endpoints of one origin and turns the answer
 * into an LLMResponse. send and stream are thin entries that run sendRouted and streamRouted on
 * the main actor; both first await route, which yields the model, its kind, the key, the wire
 * tools and the map from wire names to own names. The non-streamed path then parses one whole
 * body, while the streamed path shares a StreamState with its event handler, which feeds the
 * accumulator block by block until it makes the response. The name map has to travel with the
 * request to whichever parser reads the answer, because the service answers with wire names.
 */
#include "PluginLLMProviderOpenCode/GoProvider.hpp"

#include <exception>
#include <utility>

#include "KitLLM/ChatCompletions/OpenAICompatibleProviderAdapter.hpp"
#include "KitLLM/Keys/VendorAPIKeyTools.hpp"
#include "KitLLM/Messages/AnthropicCompatibleProviderAdapter.hpp"
#include "KitLLM/Service/VendorAPIError.hpp"
#include "KitLLM/Vendor/VendorLLMProviderDetail.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Log/Logger.hpp"
#include "PluginLLMProviderOpenCode/GoStreamingAccumulator.hpp"

namespace kivo::plugin_llm_provider_open_code {

namespace {

namespace async = platform::async;
namespace pj = platform::json;
using async::Task;
using kit_llm::LLMModelInfo;
using kit_llm::LLMRequest;
using kit_llm::LLMResponse;
using kit_llm::LLMStreamChunk;
using kit_llm::StreamChunk;
using Kind = GoProvider::Kind;
using ToolNameMap = GoProvider::ToolNameMap;
using ChunkHandler = kit_llm::LLMStreamingProviding::ChunkHandler;

// One built-in model. The provider's model list and the routing table are both derived from these
// rows, so neither can name a built-in model the other lacks.
struct CatalogueRow {
  const char* id;
  const char* displayName;
  std::int64_t contextWindowSize;
  // Decides the endpoint, the body builder and the parser of each request for this model.
  Kind kind;
};

// The row order is the order of the model list. Ids have to be unique: for a repeated id
// modelKinds keeps the first row, while builtInModels would list both.
constexpr CatalogueRow catalogue[] = {
    {"grok-4.5", "Grok 4.5", 500000, Kind::responses},
    {"gpt-5.6-luna", "GPT 5.6 Luna", 1050000, Kind::responses},
    {"glm-5.3", "GLM-5.3", 1000000, Kind::openAI},
    {"glm-5.2", "GLM-5.2", 1000000, Kind::openAI},
    {"glm-5.1", "GLM-5.1", 202752, Kind::openAI},
    {"kimi-k3", "Kimi K3", 1048576, Kind::openAI},
    {"kimi-k2.7-code", "Kimi K2.7 Code", 262144, Kind::openAI},
    {"kimi-k2.6", "Kimi K2.6", 262144, Kind::openAI},
    {"mimo-v2.5", "MiMo-V2.5", 1000000, Kind::openAI},
    {"mimo-v2.5-pro", "MiMo-V2.5-Pro", 1048576, Kind::openAI},
    {"deepseek-v4-pro", "DeepSeek V4 Pro", 1000000, Kind::openAI},
    {"deepseek-v4-flash", "DeepSeek V4 Flash", 1000000, Kind::openAI},
    {"muse-spark-1.2-contributor", "Muse Spark 1.2", 1000000, Kind::openAI},
    {"hy3", "Hy3", 256000, Kind::openAI},
    {"ox-alpha-free", "Ox Alpha Free", 256000, Kind::openAI},
    {"minimax-m3", "MiniMax M3", 1000000, Kind::anthropic},
    {"minimax-m2.7", "MiniMax M2.7", 204800, Kind::anthropic},
    {"minimax-m2.5", "MiniMax M2.5", 204800, Kind::anthropic},
    {"qwen3.8-max", "Qwen3.8 Max", 1000000, Kind::anthropic},
    {"qwen3.7-max", "Qwen3.7 Max", 1000000, Kind::anthropic},
    {"qwen3.7-plus", "Qwen3.7 Plus", 1000000, Kind::anthropic},
    {"qwen3.6-plus", "Qwen3.6 Plus", 1000000, Kind::anthropic},
};

std::vector<LLMModelInfo> builtInModels() {
  std::vector<LLMModelInfo> models;
  for (const CatalogueRow& row : catalogue) {
    // The arguments after the window size are positional and the same for every row; a model that
    // differs in one of them needs a new column in CatalogueRow.
    models.emplace_back(row.id, row.displayName, row.contextWindowSize, std::nullopt, std::nullopt, true, false, true,
                        false, std::nullopt);
  }
  return models;
}

// The default model has to be an id of the catalogue, otherwise a request that names no model
// fails in route. The storage key is what resolveAPIKey looks up, so a key saved under the present
// name is no longer found once it changes. The single API format given here does not steer
// requests; the kind in the catalogue does.
kit_llm::LLMProviderInfo goProviderInfo() {
  return kit_llm::LLMProviderInfo(std::string(GoProvider::providerID), "OpenCode Go", "低成本的开源编程模型订阅服务",
                                  "deepseek-v4-flash", builtInModels(), false, "https://opencode.ai/docs/zh-cn/go/",
                                  kit_llm::LLMProviderType::cloudService, kit_llm::LLMProviderAPIFormat::openAI,
                                  "Halverd_ApiKey_OpenCodeGo", std::nullopt);
}

// The base cloud provider's logger: this provider's lines go with those of every cloud provider.
const platform::log::Logger& logger() {
  static const platform::log::Logger instance("com.kit.llm", "VendorLLMProvider");
  return instance;
}

// The base URL is only a setting of the adapter: callers build the full address from the origin
// and chatCompletionsPath and hand it to buildRequest themselves.
kit_llm::OpenAICompatibleProviderConfiguration chatConfiguration(const std::string& origin) {
  return kit_llm::OpenAICompatibleProviderConfiguration(origin + std::string(GoProvider::adapterBasePath), {}, {}, true,
                                                        false, false, false, {});
}

kit_llm::AnthropicCompatibleProviderConfiguration messagesConfiguration(const std::string& origin) {
  kit_llm::AnthropicCompatibleProviderConfiguration configuration;
  configuration.baseURL = origin + std::string(GoProvider::adapterBasePath);
  configuration.apiVersion = "2023-06-01";
  // The messages format requires a token limit in every request, and this provider sets none per
  // request, so the adapter gets a default.
  configuration.defaultMaxTokens = 8192;
  configuration.enablesPromptCaching = false;
  return configuration;
}

// The responses endpoint's request: POST, 60 s, the Bearer key and the JSON content type only.
platform::http::URLRequest responsesURLRequest(const std::string& url, const std::string& key) {
  platform::http::URLRequest request;
  request.url = url;
  request.httpMethod = "POST";
  request.timeoutInterval = platform::http::TimeInterval(60);
  request.headers.add("Authorization", "Bearer " + key);
  request.headers.add("Content-Type", "application/json");
  return request;
}

// Tool calls whose wire name is in the map get their own name back; other names stay.
void restoreNames(StreamChunk& chunk, const ToolNameMap& names) {
  // For example, with {"files_read": "files.read"} in the map, a call named "files_read" becomes
  // "files.read" and a call named "search" is left alone.
  if (!chunk.toolCalls || names.empty()) return;
  for (kit_llm::LLMToolCall& call : *chunk.toolCalls) {
    if (const auto own = names.find(call.name); own != names.end()) call.name = own->second;
  }
}

// What a stream's event handler needs across its calls, which never overlap.
struct StreamState {
  Kind kind;
  ToolNameMap names;
  // Set for Kind::openAI only, as messages below is for Kind::anthropic only; the responses kind
  // leaves both empty. chunksOf dereferences the one that fits the kind without a check, so
  // streamRouted has to fill it before the stream starts.
  std::optional<kit_llm::OpenAICompatibleProviderAdapter> chat;
  std::optional<kit_llm::AnthropicCompatibleProviderAdapter> messages;
  GoStreamingAccumulator accumulator;
  // May be empty; handleBlock then asks the accumulator for no pieces.
  ChunkHandler onChunk;
};

// The chunks of one event block in the stream's format; a parser's failure is thrown.
std::vector<StreamChunk> chunksOf(const StreamState& state, std::string_view block) {
  const auto bytes = platform::foundation::asBytes(block);
  std::vector<StreamChunk> chunks;
  switch (state.kind) {
    case Kind::responses:
      // Returns at once because this parser has already put the own names back; the other two
      // formats leave the switch and get theirs in the loop below.
      return GoProvider::parseResponsesEvent(bytes, state.names);
    case Kind::openAI:
      chunks = state.chat->parseStreamChunks(bytes);
      break;
    case Kind::anthropic:
      // This parser gives at most one chunk per block, and a block without one leaves the list
      // empty.
      if (auto chunk = state.messages->parseStreamChunkWithoutRawEvent(bytes)) chunks.push_back(std::move(*chunk));
      break;
  }
  for (StreamChunk& chunk : chunks) restoreNames(chunk, state.names);
  return chunks;
}

// Folds the block's chunks in order and stops at the first fold that answers false.
// A parser's failure fails the stream like an error event.
Task<bool> handleBlock(std::shared_ptr<StreamState> state, std::string_view block) {
  std::vector<StreamChunk> chunks;
  try {
    // The block is only a view, and it is read here, before the first co_await; everything later
    // works on the chunks.
    chunks = chunksOf(*state, block);
  } catch (...) {
    // The first failure wins: one that is already recorded is not replaced by a later one. It is
    // stored instead of thrown, and the false answer reports that no more blocks are wanted.
    if (!state->accumulator.failure) state->accumulator.failure = std::current_exception();
    co_return false;
  }
  // Each chunk is folded in place and its piece is awaited here, in the block's own task: a chunk
  // costs no task of its own.
  const bool collect = static_cast<bool>(state->onChunk);
  // Reused for every chunk. A moved-from optional still counts as set, so the loop relies on fold
  // to clear it or fill it anew each time.
  std::optional<LLMStreamChunk> piece;
  for (StreamChunk& chunk : chunks) {
    const bool more = state->accumulator.fold(chunk, collect, piece);
    // Delivered before the stop is looked at, so a piece that comes with the last chunk still
    // reaches the caller. Awaiting the delivery keeps the pieces in order and holds the next fold
    // back until the handler is done.
    if (piece) {
      Task<void> delivery = state->onChunk(std::move(*piece));
      co_await std::move(delivery);
    }
    if (!more) co_return false;
  }
  co_return true;
}

// Returns a reference into one of its arguments, so neither may be a temporary that ends before
// the result is copied. A model set to empty text still counts as given and then fails the lookup.
const std::string& modelFor(const LLMRequest& request, const kit_llm::LLMProviderInfo& info) {
  return request.model ? *request.model : info.defaultModel;
}

// What routing found for one request: the model, its kind, the key and the wire tools.
struct Route {
  std::string model;
  Kind kind;
  std::string key;
  std::optional<kit_llm::LLMToolSchemaList> tools;
  // Wire name to own name; empty when sanitizing gave no map, and then names pass through
  // unchanged.
  ToolNameMap names;
};

}  // namespace

// The origin is kept as given and the paths, which begin with "/", are appended by plain
// concatenation; a trailing slash would put "//zen" into every address.
GoProvider::GoProvider(std::shared_ptr<kit_llm::VendorAPIService> apiService, std::string apiOrigin)
    : UserModelEditableProvider(goProviderInfo(), std::move(apiService),
                                std::string(kit_user_models::UserModelStore::defaultFileName)),
      apiOrigin_(std::move(apiOrigin)) {}

const std::unordered_map<std::string, Kind>& GoProvider::modelKinds() {
  // Built once, on the first call, and then shared; initialisation of a local static is
  // thread-safe, and the reference stays valid until the program ends.
  static const std::unordered_map<std::string, Kind> kinds = [] {
    std::unordered_map<std::string, Kind> table;
    for (const CatalogueRow& row : catalogue) table.emplace(row.id, row.kind);
    return table;
  }();
  return kinds;
}

Task<std::string> GoProvider::resolveAPIKey() const {
  // The provider info supplies both the name the key is stored under and the name a missing-key
  // error shows.
  const kit_llm::LLMProviderInfo info = providerInfo();
  return kit_llm::VendorAPIKeyTools::requireAPIKeyAsync(info.apiKeyStorageKey, info.displayName);
}

namespace {

// The first steps of every request, on the main actor: the model and its kind (an unknown model
// fails before the key is read), the key, the wire tools.
Task<Route> route(std::shared_ptr<GoProvider> provider, const LLMRequest& request) {
  // The request is held by reference across the key's co_await, so the caller has to keep it alive
  // until this task ends; sendRouted and streamRouted do so by awaiting the task before they move
  // anything out of the request.
  const kit_llm::LLMProviderInfo info = provider->providerInfo();
  Route result;
  result.model = modelFor(request, info);
  // For example, "minimax-m3" gives Kind::anthropic and so messagesPath, while "grok-4.5" gives
  // Kind::responses and so responsesPath.
  const auto kind = GoProvider::modelKinds().find(result.model);
  if (kind == GoProvider::modelKinds().end()) {
    logger().error(platform::log::pub(GoProvider::t()), "Unknown model: ", platform::log::pub(result.model));
    throw kit_llm::VendorAPIError::requestFailed("OpenCode Go 未知模型：" + result.model);
  }
  result.kind = kind->second;
  // Caught only to be logged. The same exception is rethrown below, so the caller still gets its
  // original type, such as the missing-key error.
  std::exception_ptr keyFailure;
  try {
    Task<std::string> reading = provider->resolveAPIKey();
    result.key = co_await std::move(reading);
  } catch (...) {
    keyFailure = std::current_exception();
  }
  if (keyFailure) {
    // Stays in place for an exception that is not a std::exception and so has no text to log.
    std::string description = "unknown error";
    try {
      std::rethrow_exception(keyFailure);
    } catch (const std::exception& error) {
      description = error.what();
    } catch (...) {
    }
    logger().error(platform::log::pub(GoProvider::t()), "resolveAPIKey failed", " ➡️ ",
                   platform::log::pub(description));
    std::rethrow_exception(keyFailure);
  }
  // The pair holds the schemas to send and, where there is one, the map that leads their wire
  // names back.
  auto tools = provider->sanitizedToolSchemas(request.tools);
  result.tools = std::move(tools.first);
  if (tools.second) result.names = std::move(*tools.second);
  co_return result;
}

// A non-streamed request of the chat-completions or messages kind: the adapter's body over the
// messages as they are, without generation options; only the answer's text, tool calls and the
// input and output counts are kept.
template <class Adapter>
Task<LLMResponse> sendThroughAdapter(Adapter adapter, LLMRequest request, Route found, std::string address,
                                     std::shared_ptr<kit_llm::VendorAPIService> service, bool messagesStyle) {
  // All parameters are taken by value, so this task owns what it uses across the await and does
  // not depend on the caller's locals.
  const std::string url = kit_llm::detail::endpointURL(address);
  pj::Json body = adapter.buildRequestBody(request.messages, found.model, found.tools, "");
  platform::http::URLRequest http = kit_llm::detail::urlRequest(adapter.buildRequest(url, found.key));
  const std::string data = co_await service->sendJSON(std::move(http), std::move(body));
  // The adapter gets the name map and restores the tool names itself, so restoreNames is not
  // needed here.
  auto parsed = adapter.parseResponse(platform::foundation::asBytes(data), found.names);
  // The same body is read a second time for its counts. A body without usage leaves them absent
  // and does not fail the answer.
  const auto counts = GoProvider::extractUsage(platform::foundation::asBytes(data), messagesStyle);
  LLMResponse response;
  response.content = std::move(parsed.content);
  response.model = found.model;
  response.toolCalls = std::move(parsed.toolCalls);
  response.inputTokenCount = counts.input;
  response.outputTokenCount = counts.output;
  co_return response;
}

Task<LLMResponse> sendRouted(std::shared_ptr<GoProvider> provider, LLMRequest request) {
  Task<Route> routing = route(provider, request);
  Route found = co_await std::move(routing);
  // A reference into the provider, valid across the awaits because this coroutine holds the shared
  // pointer.
  const std::string& origin = provider->apiOrigin();
  const auto service = provider->apiService();

  if (found.kind == Kind::responses) {
    // Only the responses format sends the effort in its normalized form; for the other kinds a
    // non-streamed request carries no effort at all.
    pj::Json body = GoProvider::responsesRequestBody(
        request, found.model, found.tools, provider->normalizedReasoningEffort(request.reasoningEffort), false);
    const std::string url = kit_llm::detail::endpointURL(origin + std::string(GoProvider::responsesPath));
    platform::http::URLRequest http = responsesURLRequest(url, found.key);
    const std::string data = co_await service->sendJSON(std::move(http), std::move(body));
    co_return GoProvider::decodeResponsesBody(platform::foundation::asBytes(data), found.names, found.model);
  }

  if (found.kind == Kind::anthropic) {
    const kit_llm::AnthropicCompatibleProviderAdapter adapter(messagesConfiguration(origin));
    Task<LLMResponse> sending = sendThroughAdapter(adapter, std::move(request), std::move(found),
                                                   origin + std::string(GoProvider::messagesPath), service, true);
    co_return co_await std::move(sending);
  }
  // Reached by elimination, for Kind::openAI. A new kind needs its own branch above, or its
  // requests would go out as chat completions.
  const kit_llm::OpenAICompatibleProviderAdapter adapter(
      chatConfiguration(origin), std::make_shared<kit_llm::OpenAICompatibleProviderAdapter::ParseCounter>());
  Task<LLMResponse> sending = sendThroughAdapter(adapter, std::move(request), std::move(found),
                                                 origin + std::string(GoProvider::chatCompletionsPath), service, false);
  co_return co_await std::move(sending);
}

Task<LLMResponse> streamRouted(std::shared_ptr<GoProvider> provider, LLMRequest request, ChunkHandler onChunk) {
  Task<Route> routing = route(provider, request);
  Route found = co_await std::move(routing);
  const std::string& origin = provider->apiOrigin();
  const auto service = provider->apiService();

  // Shared between this coroutine and the block handler: the handler changes the accumulator, and
  // the last line reads the result from it.
  auto state = std::make_shared<StreamState>();
  state->kind = found.kind;
  // The map moves into the state, so found.names must not be used after this; the parsers read
  // state->names.
  state->names = std::move(found.names);
  state->onChunk = std::move(onChunk);

  // The generation settings of the two adapter kinds: the model, this provider and the request's
  // effort as given; never a temperature, a token limit or reasoning switched off.
  kit_llm::LLMConfig settings;
  settings.model = found.model;
  settings.providerId = provider->id();
  settings.reasoningEffort = request.reasoningEffort;

  pj::Json body;
  platform::http::URLRequest http;
  switch (found.kind) {
    case Kind::responses: {
      body = GoProvider::responsesRequestBody(request, found.model, found.tools,
                                              provider->normalizedReasoningEffort(request.reasoningEffort), true);
      const std::string url = kit_llm::detail::endpointURL(origin + std::string(GoProvider::responsesPath));
      http = responsesURLRequest(url, found.key);
      break;
    }
    case Kind::openAI: {
      // Kept in the state because the adapter that builds the request here also parses the
      // stream's chunks later.
      state->chat.emplace(chatConfiguration(origin),
                          std::make_shared<kit_llm::OpenAICompatibleProviderAdapter::ParseCounter>());
      body = state->chat->buildStreamingRequestBody(request.messages, found.model, found.tools, "", settings);
      const std::string url = kit_llm::detail::endpointURL(origin + std::string(GoProvider::chatCompletionsPath));
      http = kit_llm::detail::urlRequest(state->chat->buildRequest(url, found.key));
      break;
    }
    case Kind::anthropic: {
      state->messages.emplace(messagesConfiguration(origin));
      body = state->messages->buildStreamingRequestBody(request.messages, found.model, found.tools, "", settings);
      const std::string url = kit_llm::detail::endpointURL(origin + std::string(GoProvider::messagesPath));
      http = kit_llm::detail::urlRequest(state->messages->buildRequest(url, found.key));
      break;
    }
  }

  // The captured pointer keeps the state alive for as long as the service holds the handler.
  auto onBlock = [state](std::string_view block) { return handleBlock(state, block); };
  // The response may be made only after this await, when no further block can change the
  // accumulator. A transport failure leaves from here as an exception.
  co_await service->streamJSON(std::move(http), std::move(body), std::move(onBlock));
  co_return state->accumulator.makeResponse(found.model);
}

}  // namespace

// shared_from_this needs a shared owner and throws std::bad_weak_ptr without one. The pointer it
// gives keeps the provider alive until the request has ended.
Task<LLMResponse> GoProvider::send(LLMRequest request) {
  return kit_llm::detail::onMainActor(sendRouted(shared_from_this(), std::move(request)));
}

Task<LLMResponse> GoProvider::stream(LLMRequest request, ChunkHandler onChunk) {
  return kit_llm::detail::onMainActor(streamRouted(shared_from_this(), std::move(request), std::move(onChunk)));
}

}  // namespace kivo::plugin_llm_provider_open_code
