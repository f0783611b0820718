/*
 * Carries an LLM request to a vendor's endpoint and turns the answer back into an LLMResponse. The
 * provider record's API format picks a coroutine, which runs on the main actor, chooses the model,
 * settings and tool schemas there, and leaves the chat-completions and messages body building and
 * parsing to worker threads. Tool names go out in wire form, and the map built beside the schemas
 * travels to the parser, so both must come from the same sanitizedToolSchemas call. Those
 * coroutines use the provider again after suspending, to read the key, so it has to outlive each
 * request it started. The key operations all work on the one storage key in the provider record.
 */
#include "KitLLM/Vendor/VendorLLMProvider.hpp"

#include <array>
#include <boost/url/parse.hpp>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

#include "KitLLM/Keys/VendorAPIKeyTools.hpp"
#include "KitLLM/Messages/AnthropicCompatibleProviderAdapter.hpp"
#include "KitLLM/Service/VendorAPIError.hpp"
#include "KitLLM/Vendor/VendorLLMProviderDetail.hpp"
#include "KitLLM/Wire/LLMToolNameSanitizer.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Async/WorkerPool.hpp"
#include "Platform/Foundation/Bytes.hpp"
#include "Platform/Http/URLSession.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Log/Logger.hpp"
#include "Platform/Unicode/CaseMapping.hpp"
#include "Platform/Unicode/Whitespace.hpp"

namespace kivo::kit_llm {

namespace async = platform::async;
namespace pj = platform::json;
using async::Task;

// --- Shared helpers ---------------------------------------------------------------------------

namespace detail {

std::string endpointURL(std::string_view address) {
  if (address.empty() || !boost::urls::parse_uri_reference(address)) {
    throw VendorAPIError::invalidBaseURL(std::string(address));
  }
  return std::string(address);
}

// Copies whatever body the adapter set. The exchanges built on this helper hand their serialised
// body to the service as a separate argument, so the request here mainly carries the address,
// method, headers and timeout.
platform::http::URLRequest urlRequest(const ProviderHTTPRequest& request) {
  platform::http::URLRequest result;
  result.url = request.url;
  result.httpMethod = request.httpMethod;
  for (const auto& [name, value] : request.headers) result.headers.add(name, value);
  result.httpBody = request.httpBody;
  result.timeoutInterval = platform::http::TimeInterval(request.timeoutInterval);
  return result;
}

std::optional<std::string> acceptedReasoningEffort(const std::optional<std::string>& effort) {
  if (!effort) return std::nullopt;
  // Normalising comes before the exact comparison, so " High\n" becomes "high" and is accepted. A
  // value outside the list, such as "none", yields no effort instead of an error, and the request
  // goes on without it.
  std::string normalized = platform::unicode::trimWhitespaceAndNewlines(platform::unicode::lowercased(*effort));
  static constexpr std::array<std::string_view, 6> accepted = {"minimal", "low", "medium", "high", "xhigh", "max"};
  for (const std::string_view name : accepted) {
    if (normalized == name) return normalized;
  }
  return std::nullopt;
}

}  // namespace detail

namespace {

// A tool as the body builders read it, under its own name (they write the wire name themselves).
class AdapterToolSchema final : public LLMToolSchemaProviding {
 public:
  AdapterToolSchema(std::string name, std::string toolDescription, pj::Json inputSchema)
      : name_(std::move(name)), toolDescription_(std::move(toolDescription)), inputSchema_(std::move(inputSchema)) {}

  // The getters return copies, and no field changes after construction. Worker threads can
  // therefore read a schema while the coroutine still holds the same shared object.
  std::string name() const override { return name_; }
  std::string toolDescription() const override { return toolDescription_; }
  pj::Json inputSchema() const override { return inputSchema_; }

 private:
  std::string name_;
  std::string toolDescription_;
  pj::Json inputSchema_;
};

const platform::log::Logger& providerLogger() {
  // Built on first use; the language makes that initialisation run once even when threads race for
  // it.
  static const platform::log::Logger logger("com.kit.llm", "VendorLLMProvider");
  return logger;
}

}  // namespace

// --- The class --------------------------------------------------------------------------------

VendorLLMProvider::VendorLLMProvider(LLMProviderInfo providerInfo, std::shared_ptr<VendorAPIService> apiService)
    : providerInfo_(std::move(providerInfo)),
      apiService_(std::move(apiService)),
      responseParseCounter_(std::make_shared<OpenAICompatibleProviderAdapter::ParseCounter>()) {}

// Read once at the start of each chat-completions request, so a request keeps one address and one
// set of options even if an override later answers differently.
std::optional<OpenAICompatibleProviderConfiguration> VendorLLMProvider::openAICompatibleConfiguration() const {
  return std::nullopt;
}

std::optional<AnthropicCompatibleProviderConfiguration> VendorLLMProvider::anthropicCompatibleConfiguration() const {
  return std::nullopt;
}

std::string VendorLLMProvider::responsesEndpoint() const { return std::string(defaultResponsesEndpoint); }

std::string VendorLLMProvider::modelFor(const LLMRequest& request) const {
  // A model that is present wins even when its text is empty; only an absent one falls back to the
  // default.
  return request.model ? *request.model : providerInfo_.defaultModel;
}

Task<LLMResponse> VendorLLMProvider::send(LLMRequest request) {
  switch (providerInfo_.apiFormat) {
    case LLMProviderAPIFormat::openAI:
      return detail::onMainActor(openAICompatibleRequest(std::move(request)));
    case LLMProviderAPIFormat::anthropic:
      return detail::onMainActor(anthropicCompatibleRequest(std::move(request)));
    // Leaves the switch instead of returning, so there is a return after it on every path without
    // a default label, and a compiler can still warn when a format added to the enum is not
    // handled here.
    case LLMProviderAPIFormat::responses:
      break;
  }
  return detail::onMainActor(responsesRequest(std::move(request)));
}

Task<LLMResponse> VendorLLMProvider::stream(LLMRequest request, ChunkHandler onChunk) {
  switch (providerInfo_.apiFormat) {
    case LLMProviderAPIFormat::openAI:
      return detail::onMainActor(openAICompatibleStream(std::move(request), std::move(onChunk)));
    case LLMProviderAPIFormat::anthropic:
      return detail::onMainActor(anthropicCompatibleStream(std::move(request), std::move(onChunk)));
    case LLMProviderAPIFormat::responses:
      break;
  }
  // Through the table: a subclass's own send serves this format's streams too.
  return send(std::move(request));
}

// Skips the apiFormat switch, so it works on a provider of another format too, as long as
// openAICompatibleConfiguration() gives an endpoint.
Task<LLMResponse> VendorLLMProvider::sendOpenAICompatible(LLMRequest request) {
  return detail::onMainActor(openAICompatibleRequest(std::move(request)));
}

Task<LLMResponse> VendorLLMProvider::sendAnthropicCompatible(LLMRequest request) {
  return detail::onMainActor(anthropicCompatibleRequest(std::move(request)));
}

// Needs neither configuration getter: the address comes from responsesEndpoint(), which has a
// default.
Task<LLMResponse> VendorLLMProvider::sendResponses(LLMRequest request) {
  return detail::onMainActor(responsesRequest(std::move(request)));
}

Task<LLMResponse> VendorLLMProvider::streamOpenAICompatible(LLMRequest request, ChunkHandler onChunk) {
  return detail::onMainActor(openAICompatibleStream(std::move(request), std::move(onChunk)));
}

Task<LLMResponse> VendorLLMProvider::streamAnthropicCompatible(LLMRequest request, ChunkHandler onChunk) {
  return detail::onMainActor(anthropicCompatibleStream(std::move(request), std::move(onChunk)));
}

// --- Settings and tools -----------------------------------------------------------------------

std::optional<std::string> VendorLLMProvider::normalizedReasoningEffort(
    const std::optional<std::string>& effort) const {
  return detail::acceptedReasoningEffort(effort);
}

std::optional<LLMReasoningCapability> VendorLLMProvider::reasoningCapability(const std::string& model) const {
  // models() is virtual, so an override's list is searched, not the stored record. It returns a
  // temporary vector that the loop keeps alive, and the capability is copied out before that
  // vector goes away.
  for (const LLMModelInfo& info : models()) {
    if (info.id == model) return info.reasoning;
  }
  return std::nullopt;
}

// The effort and the capability come from virtual calls, so an override of either reaches the
// chat-completions and messages formats, streamed or not. The responses format does not come
// through here; it filters the effort with the detail helper directly.
LLMConfig VendorLLMProvider::makeConfig(const std::string& model, const LLMRequest& request) const {
  LLMConfig config;
  config.model = model;
  config.providerId = providerInfo_.id;
  config.reasoningEffort = normalizedReasoningEffort(request.reasoningEffort);
  // Copied as given beside the effort, so both may be set at once; nothing here chooses between
  // them.
  config.reasoningOff = request.reasoningOff;
  config.reasoningCapability = reasoningCapability(model);
  return config;
}

VendorLLMProvider::ToolSchemas VendorLLMProvider::sanitizedToolSchemas(
    const std::optional<std::vector<LLMFunctionSchema>>& tools) const {
  // An empty list is treated like an absent one. Both halves stay absent together, so a body
  // without schemas never comes with a name map.
  if (!tools || tools->empty()) return {std::nullopt, std::nullopt};
  LLMToolSchemaList schemas;
  ToolNameMap names;
  for (const LLMFunctionSchema& tool : *tools) {
    std::string wireName = LLMToolNameSanitizer::sanitize(tool.name);
    // The map can hold one own name per wire name, and a call that comes back carries only the
    // wire name. If tools "x" and "y" both became "z", the map would keep z → x, "y" would be
    // skipped, and a call to "z" would go to "x". List order therefore decides which tool
    // survives.
    if (const auto taken = names.find(wireName); taken != names.end()) {
      providerLogger().error("Dropping tool ", platform::log::pub(tool.name), ": sanitized name ",
                             platform::log::pub(wireName), " collides with ", platform::log::pub(taken->second));
      continue;
    }
    // Map and list grow together, after the collision test, so a dropped tool appears in neither.
    // The schema keeps the tool's own name while the map is keyed by the sanitised one, so the
    // body builders must sanitise the same way for returned calls to be found.
    names.emplace(std::move(wireName), tool.name);
    schemas.push_back(std::make_shared<AdapterToolSchema>(tool.name, tool.description, tool.parameters()));
  }
  return {std::move(schemas), std::move(names)};
}

// --- API keys ---------------------------------------------------------------------------------

bool VendorLLMProvider::hasAPIKey() {
  const std::string& account = providerInfo_.apiKeyStorageKey;
  // Without a storage key there is nothing to look up, so the key tools are not called at all.
  if (account.empty()) return false;
  const auto key = VendorAPIKeyTools::storedAPIKey(account);
  // A stored but empty string counts as no key, in line with apiKey(), which gives an empty string
  // for that case as well.
  return key && !key->empty();
}

std::string VendorLLMProvider::apiKey() {
  const std::string& account = providerInfo_.apiKeyStorageKey;
  if (account.empty()) return {};
  // A missing entry and a missing storage key both come out as an empty string, so callers cannot
  // tell them apart. requireAPIKey() is the form that reports a missing key as an error.
  return VendorAPIKeyTools::storedAPIKey(account).value_or(std::string());
}

std::string VendorLLMProvider::readAPIKey() {
  const std::string& account = providerInfo_.apiKeyStorageKey;
  if (account.empty()) return {};
  // Goes to the cached lookup where apiKey() uses the stored one, but folds absence into an empty
  // string the same way.
  return VendorAPIKeyTools::cachedAPIKey(account, false).value_or(std::string());
}

void VendorLLMProvider::saveAPIKey(const std::string& key) {
  // Whatever the key tools throw reaches the caller, unlike in setAPIKey.
  VendorAPIKeyTools::saveAPIKey(key, providerInfo_.apiKeyStorageKey);
}

// Goes through the virtual saveAPIKey, so an override of that method applies here too. A failure
// is dropped, so a caller that must know whether the key was stored has to call saveAPIKey itself.
void VendorLLMProvider::setAPIKey(const std::string& key) {
  try {
    saveAPIKey(key);
  } catch (...) {
  }
}

void VendorLLMProvider::deleteAPIKey() { VendorAPIKeyTools::deleteAPIKey(providerInfo_.apiKeyStorageKey); }

// Looks up the same storage key and display name as loadAPIKey and prepareForRequest. Keep the
// three in step, or a check made here could pass for a different entry than the one a request
// reads.
std::string VendorLLMProvider::requireAPIKey() {
  return VendorAPIKeyTools::requireAPIKey(providerInfo_.apiKeyStorageKey, providerInfo_.displayName);
}

namespace {

// Catches every failure, so the child task spawned from it ends normally and warming up the engine
// stays a best effort that cannot make prepareForRequest fail.
Task<void> loadEngine() {
  try {
    auto loading = platform::http::URLSession::prepareEngine();
    co_await std::move(loading);
  } catch (...) {
  }
}

}  // namespace

Task<void> VendorLLMProvider::prepareForRequest() {
  // First the keychain's libraries and session bus connection, which a read of the key begins
  // with; then the engine loads beside the key's read. The dynamic loader holds one lock through
  // each library's load, which the start of a thread waits for too, so libcurl's load begun before
  // or beside the keychain's libraries would hold up them and the bus connection's thread. The
  // read is mostly exchanges with the Secret Service, during which the load holds up nothing but
  // the processors it shares with a long history's read, still running.
  const std::string account = providerInfo_.apiKeyStorageKey;
  // The storage key is captured by value, so the worker thread reads its own copy and not the
  // provider's field.
  auto preparing = async::runBlocking([account] { VendorAPIKeyTools::prepareKeychainRead(account); },
                                      async::WorkPriority::userInitiated);
  co_await std::move(preparing);
  // Spawned, not awaited, so that the load runs while the key is being read; the handle is kept
  // for the wait at the end.
  const auto engine = async::spawn(loadEngine());
  try {
    auto reading = VendorAPIKeyTools::requireAPIKeyAsync(account, providerInfo_.displayName);
    (void)co_await std::move(reading);
  } catch (...) {
    // The request reads the key again and meets the same failure.
  }
  // Reached whether or not the key read succeeded, since its failure is caught above. Waiting here
  // means the engine's load has finished, well or badly, by the time preparation returns.
  co_await engine.value();
}

Task<std::string> VendorLLMProvider::loadAPIKey() const {
  // Calls the key tools directly and not the virtual requireAPIKey(), so an override of that
  // method does not change the key a request sends.
  return VendorAPIKeyTools::requireAPIKeyAsync(providerInfo_.apiKeyStorageKey, providerInfo_.displayName);
}

// --- Non-streamed requests --------------------------------------------------------------------

namespace {

// The steps both formats share once the adapter is made: the body is built and serialised on the
// worker pool, the address and then the key are checked, the request is sent, and the answer is
// parsed on the worker pool with the tool-name map.
template <class Adapter, class BuildBody>
Task<typename Adapter::ParsedResponse> exchangeParsed(Adapter adapter, BuildBody buildBody, std::string baseURL,
                                                      std::function<Task<std::string>()> loadKey,
                                                      std::shared_ptr<VendorAPIService> service,
                                                      std::optional<VendorLLMProvider::ToolNameMap> names) {
  std::string body = co_await async::runBlocking(std::move(buildBody), async::WorkPriority::userInitiated);
  // Checked before the key is loaded, so a bad address fails without a keychain read.
  const std::string url = detail::endpointURL(baseURL);
  // The key arrives as a callable, not a value, so that its read starts only here, once the body
  // and the address have held up.
  const std::string key = co_await loadKey();
  // The address and key shape the adapter's request, while the finished body is moved in beside
  // it. The shared pointer to the service sits in this coroutine's frame and keeps the service
  // alive while the exchange is suspended.
  std::string data = co_await service->send(detail::urlRequest(adapter.buildRequest(url, key)), std::move(body));
  // Named before the co_await: GCC 12 destroys the captures of a lambda written inside a co_await
  // expression twice.
  auto parse = [adapter, data = std::move(data), names = std::move(names)] {
    // The answer's text lives in the closure, so the bytes viewed here stay valid for the whole
    // parse, even though it runs on another thread.
    return adapter.parseResponse(platform::foundation::asBytes(data), names);
  };
  co_return co_await async::runBlocking(std::move(parse), async::WorkPriority::userInitiated);
}

}  // namespace

Task<LLMResponse> VendorLLMProvider::openAICompatibleRequest(LLMRequest request) {
  const auto configuration = openAICompatibleConfiguration();
  // Thrown inside a coroutine, so the error reaches the caller through the returned task and not
  // from the call that made it.
  if (!configuration) throw VendorAPIError::requestFailed(providerInfo_.displayName + " 未配置 OpenAI 端点");
  const OpenAICompatibleProviderAdapter adapter(*configuration, responseParseCounter_);
  ToolSchemas tools = sanitizedToolSchemas(request.tools);
  const std::string model = modelFor(request);
  // Has to come before the messages are moved out below, because makeConfig receives the whole
  // request and an override may read any part of it.
  const LLMConfig settings = makeConfig(model, request);

  // The closure owns all it reads: the messages are moved in and the rest is copied. It can then
  // run on a worker while this coroutine's locals stay on the main actor; the model is used again
  // for the response.
  auto buildBody = [adapter, messages = std::move(request.messages), model, schemas = tools.first, settings] {
    // The last argument asks for a non-streamed body; the streaming path passes true in the same
    // position.
    return adapter.requestBodyText(messages, model, schemas, "", settings, false);
  };
  auto parsed = co_await exchangeParsed(
      adapter, std::move(buildBody), configuration->baseURL, [this] { return loadAPIKey(); }, apiService_,
      std::move(tools.second));

  LLMResponse response;
  response.content = std::move(parsed.content);
  // Reports the model that was asked for, not one named in the answer.
  response.model = model;
  // An empty list is not copied over, so the field keeps its default and an answer without calls
  // looks the same whether the parser gave no list or an empty one.
  if (parsed.toolCalls && !parsed.toolCalls->empty()) response.toolCalls = std::move(parsed.toolCalls);
  response.reasoningContent = std::move(parsed.reasoningContent);
  response.inputTokenCount = parsed.tokenUsage.input;
  response.outputTokenCount = parsed.tokenUsage.output;
  response.cachedInputTokenCount = parsed.tokenUsage.cachedInput;
  response.cacheWriteInputTokenCount = parsed.tokenUsage.cacheWrite;
  response.cacheTotalInputTokenCount = parsed.tokenUsage.cacheTotal;
  response.responseID = std::move(parsed.responseID);
  response.stopReason = std::move(parsed.stopReason);
  response.images = std::move(parsed.images);
  co_return response;
}

Task<LLMResponse> VendorLLMProvider::anthropicCompatibleRequest(LLMRequest request) {
  const auto configuration = anthropicCompatibleConfiguration();
  if (!configuration) throw VendorAPIError::requestFailed(providerInfo_.displayName + " 未配置 Anthropic 端点");
  const AnthropicCompatibleProviderAdapter adapter(*configuration);
  ToolSchemas tools = sanitizedToolSchemas(request.tools);
  const std::string model = modelFor(request);
  const LLMConfig settings = makeConfig(model, request);

  auto buildBody = [adapter, messages = std::move(request.messages), model, schemas = tools.first, settings] {
    // This format is built as a JSON object first, because the generation options are written into
    // that object afterwards. The dump must come last or the options would be missing from the
    // body. Sorted keys make the text independent of the order in which members were added.
    pj::Json object = adapter.buildRequestBody(messages, model, schemas, "");
    // The base makeConfig sets no token limit, so the configuration's default is passed along with
    // the settings.
    AnthropicCompatibleGenerationOptionsApplier::apply(settings, model, adapter.configuration.defaultMaxTokens, object);
    return pj::dump(object, {.sortedKeys = true});
  };
  auto parsed = co_await exchangeParsed(
      adapter, std::move(buildBody), configuration->baseURL, [this] { return loadAPIKey(); }, apiService_,
      std::move(tools.second));

  LLMResponse response;
  response.content = std::move(parsed.content);
  response.model = model;
  if (parsed.toolCalls && !parsed.toolCalls->empty()) response.toolCalls = std::move(parsed.toolCalls);
  response.reasoningContent = std::move(parsed.reasoningContent);
  // The signature and the redacted blocks are filled in only by this one of the three non-streamed
  // formats.
  response.thinkingSignature = std::move(parsed.thinkingSignature);
  if (!parsed.redactedThinking.empty()) response.redactedThinking = std::move(parsed.redactedThinking);
  response.inputTokenCount = parsed.inputTokens;
  response.outputTokenCount = parsed.outputTokens;
  response.cachedInputTokenCount = parsed.cachedInputTokens;
  response.cacheWriteInputTokenCount = parsed.cacheWriteInputTokens;
  response.cacheTotalInputTokenCount = parsed.cacheTotalInputTokens;
  response.responseID = std::move(parsed.responseID);
  response.stopReason = std::move(parsed.stopReason);
  co_return response;
}

}  // namespace kivo::kit_llm
