/*
 * Forwards requests to the runtime and download operations to the download manager. Both send()
 * and stream() go through generate(), which picks and checks the model, and both run it on the
 * main actor through onMainActor(). The remaining calls, apart from refreshModels(), go straight
 * through on the caller's thread. The model list is built once in the constructor, and generate()
 * depends on it for its check and its default.
 */
#include "PluginLLMProviderMLX/MLXProviderBase.hpp"

#include <utility>
#include <vector>

#include "Platform/Async/Cancellation.hpp"
#include "Platform/Async/MainActor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "PluginLLMProviderMLX/MLXDownloadManager.hpp"
#include "PluginLLMProviderMLX/MLXModelPaths.hpp"
#include "PluginLLMProviderMLX/MLXProviderCatalog.hpp"
#include "PluginLLMProviderMLX/MLXProviderError.hpp"
#include "PluginLLMProviderMLX/MLXRuntime.hpp"

namespace kivo::plugin_llm_provider_mlx {

using kit_llm::LLMResponse;
using platform::async::Task;

namespace {

// The operand is 64-bit before the shift, so products with the catalogue's GB figures stay 64-bit
// too: 8 GB becomes 8589934592.
constexpr std::int64_t bytesPerGiB = std::int64_t{1} << 30;

// Runs a task on the main actor and hands its result back, forwarding the caller's cancellation.
template <class T>
Task<T> onMainActor(Task<T> task) {
  auto handle = platform::async::spawnOn(platform::async::MainActor::executor(), std::move(task));
  // The callback holds its own copy of the handle, and the named local keeps the registration in
  // the coroutine frame until the awaited result arrives.
  auto forward = platform::async::onCancel([handle] { handle.cancel(); });
  co_return co_await handle.value();
}

}  // namespace

// Takes the rows that fit this machine, in table order, and makes the first one the default. With
// 8 GB "mlx-qwen" defaults to its 0.6B row, while "mlx-gptoss", whose one row needs 24 GB, gets an
// empty list and an empty default.
kit_llm::LLMProviderInfo MLXProviderBase::makeProviderInfo(const std::string& providerID,
                                                           const std::string& displayName) {
  std::vector<kit_llm::LLMModelInfo> models;
  for (const auto& row : MLXProviderCatalog::models(providerID)) {
    models.emplace_back(row.id, row.displayName, row.contextWindowSize, row.minimumRAMGB * bytesPerGiB,
                        row.downloadSizeBytes, true, row.supportsVision, row.supportsTools, false, std::nullopt);
  }
  // Copied into its own variable before models is moved; inside the constructor call the order of
  // the two arguments would be unspecified.
  std::string defaultModel = models.empty() ? std::string() : models.front().id;
  return kit_llm::LLMProviderInfo(providerID, displayName, familyDescription, std::move(defaultModel),
                                  std::move(models), true, std::nullopt, kit_llm::LLMProviderType::local,
                                  kit_llm::LLMProviderAPIFormat::openAI, "", std::nullopt);
}

MLXProviderBase::MLXProviderBase(std::string providerID, std::string displayName, Services services)
    : providerInfo_(makeProviderInfo(providerID, displayName)), services_(std::move(services)) {}

// The fallback is chosen on each call, so constructing a provider does not touch the shared
// runtime. downloads() works the same way.
std::shared_ptr<MLXRuntime> MLXProviderBase::runtime() const {
  return services_.runtime ? services_.runtime : MLXRuntime::shared();
}

std::shared_ptr<MLXDownloadManager> MLXProviderBase::downloads() const {
  return services_.downloads ? services_.downloads : MLXDownloadManager::shared();
}

// Makes a round trip to the main actor and leaves the model list as it was.
Task<void> MLXProviderBase::refreshModels() {
  auto nothing = []() -> Task<void> { co_return; };
  co_await onMainActor(nothing());
}

Task<LLMResponse> MLXProviderBase::generate(kit_llm::LLMRequest request, bool streaming, ChunkHandler onChunk) {
  // Copies the id out before the request is moved into the runtime call. The default takes the
  // same check as a named model, so nothing reaches the runtime unless the family lists it.
  const std::string modelID = request.model ? *request.model : providerInfo_.defaultModel;
  if (!providerInfo_.containsModel(modelID)) throw MLXProviderError::modelNotAvailable(modelID);
  auto running = runtime()->generate(std::move(request), modelID, streaming, std::move(onChunk));
  co_return co_await std::move(running);
}

Task<LLMResponse> MLXProviderBase::send(kit_llm::LLMRequest request) {
  // The chunks are dropped because the returned response already holds the whole answer.
  ChunkHandler ignore = [](kit_llm::LLMStreamChunk&&) -> Task<void> { co_return; };
  auto generating = onMainActor(generate(std::move(request), false, std::move(ignore)));
  co_return co_await std::move(generating);
}

Task<LLMResponse> MLXProviderBase::stream(kit_llm::LLMRequest request, ChunkHandler onChunk) {
  auto generating = onMainActor(generate(std::move(request), true, std::move(onChunk)));
  co_return co_await std::move(generating);
}

bool MLXProviderBase::isModelResident(const std::string& modelID) const { return runtime()->isModelResident(modelID); }

kit_llm::LLMModelDownloadState MLXProviderBase::downloadState() const { return downloads()->downloadState(); }

kit_llm::LLMModelDownloadSubscription MLXProviderBase::subscribeDownloadState(
    std::function<void(const kit_llm::LLMModelDownloadState&)> onState) {
  return downloads()->subscribe(std::move(onState));
}

std::filesystem::path MLXProviderBase::modelsDirectory() const { return MLXModelPaths::modelsDirectory(); }

// Returns the manager's task itself, without a hop to the main actor and without the model check
// that generate() makes.
Task<void> MLXProviderBase::downloadModel(std::string modelID) { return downloads()->download(std::move(modelID)); }

void MLXProviderBase::pauseDownload() { downloads()->pauseDownload(); }

Task<void> MLXProviderBase::resumeDownload() { return downloads()->resumeDownload(); }

void MLXProviderBase::cancelDownload() { downloads()->cancelDownload(); }

void MLXProviderBase::deleteModel(const std::string& modelID) { downloads()->deleteModel(modelID); }

void MLXProviderBase::setDownloadSpeedLimit(std::optional<std::int64_t> bytesPerSecond) {
  downloads()->setDownloadSpeedLimit(bytesPerSecond);
}

void MLXProviderBase::refreshDownloadedModels() {
  downloads()->refreshDownloadedModels();
}

}  // namespace kivo::plugin_llm_provider_mlx
