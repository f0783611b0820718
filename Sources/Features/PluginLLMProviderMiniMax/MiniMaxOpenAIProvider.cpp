/*
 * Serves the model list of the MiniMax provider and refreshes it over HTTP. A refresh obtains the
 * key, requests the list, parses it into rows and stores them in memory and in the model cache.
 * Reading the list does no request: it takes the fetched rows, or the cached ones while there are
 * none, lays them over the built-in rows and hands the result on to be merged with the user's
 * models. Parsing and fetching throw on an unusable response, and the stored state is assigned
 * only after both have succeeded.
 */
#include "PluginLLMProviderMiniMax/MiniMaxOpenAIProvider.hpp"

#include <unordered_set>
#include <utility>

#include "KitLLM/Keys/VendorAPIKeyTools.hpp"
#include "KitLLM/Service/VendorAPIError.hpp"
#include "KitLLM/Service/VendorAPIService.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Unicode/Whitespace.hpp"
#include "PluginLLMProviderMiniMax/MiniMaxLocalStore.hpp"

namespace kivo::plugin_llm_provider_minimax {

using kit_llm::LLMModelInfo;
using kit_llm::VendorAPIError;

namespace {

constexpr const char* displayName = "MiniMax";

// A row made from nothing but an id. The three derived values are computed first because the id is
// moved into the row at the end.
LLMModelInfo remoteRow(std::string id) {
  auto window = MiniMaxOpenAIProvider::derivedContextWindow(id);
  const bool vision = MiniMaxOpenAIProvider::derivedVision(id);
  auto reasoning = MiniMaxOpenAIProvider::reasoningCapability(id);
  return LLMModelInfo(std::move(id), std::nullopt, window, std::nullopt, std::nullopt, true, vision, true, false,
                      std::move(reasoning));
}

kit_llm::LLMProviderInfo makeInfo(const MiniMaxHosts& hosts) {
  return kit_llm::LLMProviderInfo(std::string(MiniMaxOpenAIProvider::providerID), displayName,
                                  "MiniMax Token Plan via OpenAI-compatible API", "MiniMax-M3.1-Flash",
                                  MiniMaxOpenAIProvider::builtInModels(), false, hosts.websiteHost + "/",
                                  kit_llm::LLMProviderType::cloudService, kit_llm::LLMProviderAPIFormat::openAI,
                                  std::string(MiniMaxOpenAIProvider::apiKeyStorageKey), "MiniMax-M3.1-Flash");
}

}  // namespace

MiniMaxOpenAIProvider::MiniMaxOpenAIProvider(std::shared_ptr<kit_llm::VendorAPIService> apiService,
                                             std::shared_ptr<MiniMaxLocalStore> modelListCache, MiniMaxHosts hosts)
    : UserModelEditableProvider(makeInfo(hosts), std::move(apiService),
                                std::string(kit_user_models::UserModelStore::defaultFileName)),
      modelListCache_(std::move(modelListCache)),
      chatCompletionsURL_(hosts.apiHost + std::string(chatCompletionsPath)),
      modelsURL_(hosts.apiHost + std::string(modelsPath)) {}

const std::vector<LLMModelInfo>& MiniMaxOpenAIProvider::builtInModels() {
  // The order matters: mergeModels keeps it, so these rows lead the merged list.
  static const std::vector<LLMModelInfo> models{
      LLMModelInfo("MiniMax-M3.1-Flash", std::nullopt, 1000000, std::nullopt, std::nullopt, true, true, true, false,
                   reasoningCapability("MiniMax-M3.1-Flash")),
      LLMModelInfo("MiniMax-M3", std::nullopt, 1000000, std::nullopt, std::nullopt, true, true, true, false,
                   reasoningCapability("MiniMax-M3")),
  };
  return models;
}

std::optional<kit_llm::OpenAICompatibleProviderConfiguration> MiniMaxOpenAIProvider::openAICompatibleConfiguration()
    const {
  return kit_llm::OpenAICompatibleProviderConfiguration(chatCompletionsURL_, {}, {}, true, false, false, false,
                                                        {"xhigh", "max"});
}

std::vector<LLMModelInfo> MiniMaxOpenAIProvider::models() const {
  std::vector<LLMModelInfo> remote = fetchedRemoteModels_;
  // The cache is consulted only until the first successful refresh of this run. After that the
  // fetched list is not empty, since fetchRemoteModels throws rather than return an empty one.
  if (remote.empty() && modelListCache_) {
    if (auto cached = modelListCache_->loadModels()) remote = std::move(cached->models);
  }
  return mergedModels(mergeModels(providerInfo().models, remote));
}

platform::async::Task<void> MiniMaxOpenAIProvider::refreshModels() {
  // Keeps the provider alive while the coroutine is suspended, as the members are written after
  // the awaits. It requires that the provider is owned by a shared_ptr.
  auto self = shared_from_this();
  auto info = providerInfo();
  std::optional<std::string> account = info.apiKeyStorageKey;
  auto key = co_await kit_llm::VendorAPIKeyTools::requireAPIKeyAsync(account, info.displayName);
  auto service = apiService();
  auto url = modelsURL_;
  auto fetched = co_await fetchRemoteModels(std::move(key), std::move(service), std::move(url));
  // One timestamp goes to both memory and cache, so the two agree on when the list was synced.
  const auto now = platform::foundation::Date::now();
  // Reached only when both awaits returned without throwing, so a failed refresh leaves the
  // earlier list, date and cache file as they were.
  self->fetchedRemoteModels_ = fetched;
  self->remoteSyncDate_ = now;
  if (self->modelListCache_) self->modelListCache_->saveModels(fetched, now);
}

// The parameters are taken by value so that the coroutine owns them across its suspension;
// references could dangle once the caller has gone on.
platform::async::Task<std::vector<LLMModelInfo>> MiniMaxOpenAIProvider::fetchRemoteModels(
    std::string apiKey, std::shared_ptr<kit_llm::VendorAPIService> apiService, std::string modelsURL) {
  const auto key = platform::unicode::trimWhitespaceAndNewlines(apiKey);
  if (key.empty()) throw VendorAPIError::missingAPIKey(displayName);
  platform::http::URLRequest request;
  request.url = std::move(modelsURL);
  request.httpMethod = "GET";
  request.headers.add("Authorization", "Bearer " + key);
  request.timeoutInterval = platform::http::TimeInterval(modelsRequestTimeoutSeconds);
  auto body = co_await apiService->send(std::move(request));
  auto models = parseRemoteModels(body);
  // Can be empty even though parseRemoteModels rejects an empty "data": {"data":[{"id":""}]}
  // passes its checks but yields no row.
  if (models.empty()) throw VendorAPIError::decodingFailed("远程模型列表为空");
  co_return models;
}

std::vector<LLMModelInfo> MiniMaxOpenAIProvider::parseRemoteModels(std::string_view body) {
  auto json = platform::json::tryParse(body);
  if (!json || !json->is_object()) throw VendorAPIError::decodingFailed("JSON 解析失败");
  const auto data = json->find("data");
  // The order of the tests matters: the iterator may be dereferenced only once it is known not to
  // be the end.
  bool usable = data != json->end() && data->is_array() && !data->empty();
  if (usable) {
    // One entry that is not an object rejects the whole response, whereas an object without a
    // usable id is merely skipped below.
    for (const auto& entry : *data) usable = usable && entry.is_object();
  }
  if (!usable) throw VendorAPIError::decodingFailed("缺少 data 字段或为空");
  std::vector<LLMModelInfo> models;
  for (const auto& entry : *data) {
    const auto id = entry.find("id");
    if (id == entry.end() || !id->is_string() || id->get_ref<const std::string&>().empty()) continue;
    models.push_back(remoteRow(id->get<std::string>()));
  }
  return models;
}

// With "MiniMax-M3.1-Flash" and "MiniMax-M3" built in and a remote list of "MiniMax-M3" and
// "MiniMax-M2", the result is M3.1-Flash marked retired, M3 as built in, and M2 with a derived
// window of 204800.
std::vector<LLMModelInfo> MiniMaxOpenAIProvider::mergeModels(const std::vector<LLMModelInfo>& builtIn,
                                                             const std::vector<LLMModelInfo>& remote) {
  // Without this exit an empty remote list, as before any refresh, would mark every built-in row
  // as retired.
  if (remote.empty()) return builtIn;
  std::unordered_set<std::string> remoteIDs;
  for (const auto& row : remote) remoteIDs.insert(row.id);
  std::unordered_set<std::string> builtInIDs;
  std::vector<LLMModelInfo> merged;
  merged.reserve(builtIn.size() + remote.size());
  for (const auto& row : builtIn) {
    builtInIDs.insert(row.id);
    merged.push_back(row);
    // Ids are compared exactly, case included. A built-in row that the service also lists keeps
    // its own fields; nothing is copied from the remote row.
    if (!remoteIDs.contains(row.id)) merged.back().isRetired = true;
  }
  for (const auto& row : remote) {
    if (builtInIDs.contains(row.id)) continue;
    auto added = row;
    // Only gaps are filled, so a window or reasoning setting that the row already carries wins
    // over the derived one.
    if (!added.contextWindowSize) added.contextWindowSize = derivedContextWindow(row.id);
    if (!added.reasoning) added.reasoning = reasoningCapability(row.id);
    // Unlike the two fields above, this overrides the row: a major 3 model gets image input even
    // if its row says otherwise, while other majors keep the flag they came with.
    if (majorVersion(row.id) == 3) added.supportsVision = true;
    added.isRetired = false;
    added.minimumMemoryBytes.reset();
    added.downloadSizeBytes.reset();
    merged.push_back(std::move(added));
  }
  return merged;
}

}  // namespace kivo::plugin_llm_provider_minimax
