#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "KitLLM/ChatCompletions/OpenAICompatibleProviderAdapter.hpp"
#include "KitLLM/ChatCompletions/OpenAICompatibleProviderConfiguration.hpp"
#include "KitLLM/Messages/AnthropicCompatibleProviderConfiguration.hpp"
#include "KitLLM/Provider/LLMStreamingProviding.hpp"
#include "KitLLM/Provider/LLMToolSchemaProviding.hpp"
#include "KitLLM/Provider/SuperLLMProvider.hpp"
#include "KitLLM/Records/LLMConfig.hpp"
#include "KitLLM/Records/LLMFunctionSchema.hpp"
#include "KitLLM/Records/LLMProviderInfo.hpp"
#include "KitLLM/Records/LLMReasoningCapability.hpp"
#include "KitLLM/Records/LLMRequest.hpp"
#include "KitLLM/Records/LLMResponse.hpp"
#include "KitLLM/Service/VendorAPIService.hpp"
#include "Platform/Async/Task.hpp"

namespace kivo::kit_llm {

// The base class of every cloud model provider. A subclass names its endpoint by overriding the
// configuration getter of its API format (`providerInfo().apiFormat`: chat completions, messages or
// responses); the base class picks the model, builds the generation settings, makes the tool names
// wire-safe, builds the body and parses the answer on the worker pool, and sends through its
// VendorAPIService. API keys are kept by VendorAPIKeyTools under `apiKeyStorageKey`.
//
// The provider belongs to the main actor: its asynchronous operations move to it first when they
// are awaited elsewhere. Each request is independent; the fields never change.
//
// Failures, none after a partial answer of `send`:
// - no configuration for the format: VendorAPIError::requestFailed("<display name> 未配置 OpenAI 端点"
//   or "… 未配置 Anthropic 端点"), before any traffic;
// - an address that is not a URL: VendorAPIError::invalidBaseURL, after the body, before the key;
// - no usable key: the error of `requireAPIKey()`, before the request is sent (requests read the key
//   like `requireAPIKey()`, but off the main actor unless the key cache answers at once);
// - HTTP, transport and cancellation failures: those of VendorAPIService, after its retries;
// - an answer that cannot be parsed: the adapter's error.
// A stream may fail after pieces were delivered; one that ends without a stop signal fails with
// VendorAPIError::incompleteStream.
class VendorLLMProvider : public SuperLLMProvider, public LLMStreamingProviding {
 public:
  // Wire name → the tool's own name, one entry per tool kept in the request.
  using ToolNameMap = std::unordered_map<std::string, std::string>;
  using ToolSchemas = std::pair<std::optional<LLMToolSchemaList>, std::optional<ToolNameMap>>;

  static constexpr std::string_view defaultResponsesEndpoint = "https://api.openai.com/v1/responses";

  VendorLLMProvider(LLMProviderInfo providerInfo, std::shared_ptr<VendorAPIService> apiService);

  // The endpoint of a chat-completions or messages-format provider; absent in the base class.
  virtual std::optional<OpenAICompatibleProviderConfiguration> openAICompatibleConfiguration() const;
  virtual std::optional<AnthropicCompatibleProviderConfiguration> anthropicCompatibleConfiguration() const;

  std::string id() const final { return providerInfo_.id; }
  LLMProviderInfo providerInfo() const final { return providerInfo_; }
  std::vector<LLMModelInfo> models() const override { return providerInfo_.models; }
  const std::shared_ptr<VendorAPIService>& apiService() const noexcept { return apiService_; }
  const std::shared_ptr<OpenAICompatibleProviderAdapter::ParseCounter>& responseParseCounter() const noexcept {
    return responseParseCounter_;
  }

  // By API format, to the base class's own request of that format (an override of the three named
  // operations below does not change this dispatch).
  platform::async::Task<LLMResponse> send(LLMRequest request) override;
  // Chat completions and messages stream; the responses format answers through `send` (a
  // subclass's) and never calls `onChunk`.
  platform::async::Task<LLMResponse> stream(LLMRequest request, ChunkHandler onChunk) override;
  // The key read as a request reads it, and the HTTP stack loaded.
  platform::async::Task<void> prepareForRequest() override;

  // API keys, under `providerInfo().apiKeyStorageKey`; an empty storage key means no key.
  bool hasAPIKey() override;
  std::string apiKey() override;
  std::string readAPIKey() override;
  void saveAPIKey(const std::string& key) override;
  void setAPIKey(const std::string& key) override;
  void deleteAPIKey() override;
  std::string requireAPIKey() override;

  virtual platform::async::Task<LLMResponse> sendOpenAICompatible(LLMRequest request);
  virtual platform::async::Task<LLMResponse> sendAnthropicCompatible(LLMRequest request);
  // One non-streamed request of the responses format: model, input messages and the effort; no
  // tools. Fails with OpenAICompatibleProviderError::apiError for an answer whose status is "failed".
  virtual platform::async::Task<LLMResponse> sendResponses(LLMRequest request);
  // The responses-format endpoint; `defaultResponsesEndpoint` in the base class.
  virtual std::string responsesEndpoint() const;
  virtual platform::async::Task<LLMResponse> streamOpenAICompatible(LLMRequest request, ChunkHandler onChunk);
  virtual platform::async::Task<LLMResponse> streamAnthropicCompatible(LLMRequest request, ChunkHandler onChunk);

  // The request's tools as wire schemas, with the map back to their own names; both absent for no
  // tools. A tool whose wire name an earlier tool already took is left out (and logged).
  virtual ToolSchemas sanitizedToolSchemas(const std::optional<std::vector<LLMFunctionSchema>>& tools) const;
  // The settings of one request: the model, the provider id, the normalised effort, the off flag and
  // the model's reasoning capability; no temperature and no token limit.
  virtual LLMConfig makeConfig(const std::string& model, const LLMRequest& request) const;
  // The `reasoning` of the first entry of `models()` whose id is `model` (exact match).
  virtual std::optional<LLMReasoningCapability> reasoningCapability(const std::string& model) const;
  // Lower-cased and trimmed; one of "minimal", "low", "medium", "high", "xhigh", "max", else absent.
  virtual std::optional<std::string> normalizedReasoningEffort(const std::optional<std::string>& effort) const;

 protected:
  // The description `providerInfo()` copies, read in place.
  const LLMProviderInfo& storedProviderInfo() const noexcept { return providerInfo_; }

 private:
  platform::async::Task<LLMResponse> openAICompatibleRequest(LLMRequest request);
  platform::async::Task<LLMResponse> anthropicCompatibleRequest(LLMRequest request);
  platform::async::Task<LLMResponse> responsesRequest(LLMRequest request);
  platform::async::Task<LLMResponse> openAICompatibleStream(LLMRequest request, ChunkHandler onChunk);
  platform::async::Task<LLMResponse> anthropicCompatibleStream(LLMRequest request, ChunkHandler onChunk);

  std::string modelFor(const LLMRequest& request) const;
  // The key of a request: `requireAPIKey()`'s answer, read on the worker pool when the key cache
  // cannot give it at once, so that a slow or absent keychain never stalls the main actor.
  platform::async::Task<std::string> loadAPIKey() const;

  LLMProviderInfo providerInfo_;
  std::shared_ptr<VendorAPIService> apiService_;
  std::shared_ptr<OpenAICompatibleProviderAdapter::ParseCounter> responseParseCounter_;
};

}  // namespace kivo::kit_llm
