#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KitLLM/Records/LLMModelInfo.hpp"
#include "KitLLM/Records/LLMReasoningCapability.hpp"
#include "KitUserModels/UserModelEditableProvider.hpp"
#include "Platform/Async/Task.hpp"
#include "Platform/Foundation/Date.hpp"

namespace kivo::plugin_llm_provider_minimax {

class MiniMaxLocalStore;

// The hosts of the MiniMax service: the API host serves chat completions and the model list, the
// web site serves the token-plan quota. Built in, and overridable per entry of the provider hosts
// file ("minimax-tokenplan" for the API host, "minimax-tokenplan.website" for the web site).
struct MiniMaxHosts {
  static constexpr std::string_view defaultAPIHost = "https://api.minimaxi.com";
  static constexpr std::string_view defaultWebsiteHost = "https://www.minimaxi.com";
  static constexpr std::string_view apiEntry = "minimax-tokenplan";
  static constexpr std::string_view websiteEntry = "minimax-tokenplan.website";

  std::string apiHost{defaultAPIHost};
  std::string websiteHost{defaultWebsiteHost};
};

// The MiniMax token-plan service over chat completions. Its model list is the built-in one merged
// with the service's own list ("GET /v1/models"), fetched when a caller asks for a refresh and kept
// in the model cache across restarts, and then with the user's models. What the service's list does
// not say (context window, image input, reasoning settings) is derived from the version in the id.
//
// Main actor, like its base. Overlapping refreshes are not serialised: the last to finish wins.
class MiniMaxOpenAIProvider final : public kit_user_models::UserModelEditableProvider,
                                    public std::enable_shared_from_this<MiniMaxOpenAIProvider> {
 public:
  static constexpr std::string_view providerID = "minimax-tokenplan";
  static constexpr std::string_view apiKeyStorageKey = "Halverd_ApiKey_MiniMax";
  static constexpr std::string_view chatCompletionsPath = "/v1/chat/completions";
  static constexpr std::string_view modelsPath = "/v1/models";
  static constexpr double modelsRequestTimeoutSeconds = 60;

  MiniMaxOpenAIProvider(std::shared_ptr<kit_llm::VendorAPIService> apiService,
                        std::shared_ptr<MiniMaxLocalStore> modelListCache, MiniMaxHosts hosts = {});

  // "MiniMax-M3.1-Flash" and "MiniMax-M3", built once.
  static const std::vector<kit_llm::LLMModelInfo>& builtInModels();

  std::optional<kit_llm::OpenAICompatibleProviderConfiguration> openAICompatibleConfiguration() const override;

  // The built-in list merged with the fetched list (else the cached one), then with the user's
  // models; computed on every read, never from the network.
  std::vector<kit_llm::LLMModelInfo> models() const override;
  // Looked up in `models()`, which lays the remote list over the built-in one.
  std::optional<kit_llm::LLMModelInfo> listedModel(const std::string& modelID) const override {
    return SuperLLMProvider::listedModel(modelID);
  }
  // Reads the key (off the main actor when the key cache cannot answer), fetches the list and keeps
  // it in memory and in the cache. A failure changes nothing and reaches the caller.
  platform::async::Task<void> refreshModels() override;
  bool supportsModelRefresh() const override { return true; }
  std::optional<platform::foundation::Date> lastModelRefreshDate() const override { return remoteSyncDate_; }

  // The list the service gives for the key (trimmed; a blank key fails with missingAPIKey "MiniMax"
  // before any request). An empty list fails with decodingFailed "远程模型列表为空".
  static platform::async::Task<std::vector<kit_llm::LLMModelInfo>> fetchRemoteModels(
      std::string apiKey, std::shared_ptr<kit_llm::VendorAPIService> apiService, std::string modelsURL);
  // The rows of "data[].id" (non-empty strings; other entries are skipped, duplicates kept).
  // Not a JSON object: decodingFailed "JSON 解析失败"; "data" missing, not an array of objects or
  // empty: decodingFailed "缺少 data 字段或为空".
  static std::vector<kit_llm::LLMModelInfo> parseRemoteModels(std::string_view body);
  // Every built-in row in built-in order, retired when the remote list lacks it, then the remote
  // rows that are not built in, with what they lack derived from their ids. An empty remote list
  // gives the built-in list unchanged.
  static std::vector<kit_llm::LLMModelInfo> mergeModels(const std::vector<kit_llm::LLMModelInfo>& builtIn,
                                                        const std::vector<kit_llm::LLMModelInfo>& remote);

  // The version in a model id: the leading ASCII digits after an optional "minimax" (any case), an
  // optional "-" and an optional "m" (any case); none without digits or beyond 64 bits.
  static std::optional<std::int64_t> majorVersion(std::string_view modelID);
  // The digits after a "." that follows the major digits; 0 without them; none without a major.
  static std::optional<std::int64_t> minorVersion(std::string_view modelID);
  // Major 2: no efforts, off by omitting the parameters. 3.x with x > 0: "low" … "max", off by the
  // lowest effort "low". 3.0: no efforts, off by the thinking parameter. Otherwise none.
  static std::optional<kit_llm::LLMReasoningCapability> reasoningCapability(std::string_view modelID);
  // Major 3: 1000000 tokens; major 2: 204800; otherwise none.
  static std::optional<std::int64_t> derivedContextWindow(std::string_view modelID);
  // Major 3 only.
  static bool derivedVision(std::string_view modelID);

  const std::shared_ptr<MiniMaxLocalStore>& modelListCache() const noexcept { return modelListCache_; }
  const std::vector<kit_llm::LLMModelInfo>& fetchedRemoteModels() const noexcept { return fetchedRemoteModels_; }
  const std::string& modelsURL() const noexcept { return modelsURL_; }

 private:
  const std::shared_ptr<MiniMaxLocalStore> modelListCache_;
  const std::string chatCompletionsURL_;
  const std::string modelsURL_;
  std::vector<kit_llm::LLMModelInfo> fetchedRemoteModels_;
  std::optional<platform::foundation::Date> remoteSyncDate_;
};

}  // namespace kivo::plugin_llm_provider_minimax
