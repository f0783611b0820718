#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "KitLLM/Provider/LLMModelDownloadProviding.hpp"
#include "KitLLM/Provider/LLMStreamingProviding.hpp"
#include "KitLLM/Provider/SuperLLMProvider.hpp"
#include "KitLLM/Records/LLMProviderInfo.hpp"

namespace kivo::plugin_llm_provider_mlx {

class MLXDownloadManager;
class MLXRuntime;

// The provider of one on-device model family. Requests are checked against the family's models
// (those of the catalogue that fit the machine's memory, fixed at creation) and answered by the
// shared runtime; download operations go to the shared download manager. There is no API key.
class MLXProviderBase : public kit_llm::SuperLLMProvider,
                        public kit_llm::LLMStreamingProviding,
                        public kit_llm::LLMModelDownloadProviding,
                        public kit_llm::LLMModelResidencyProviding {
 public:
  static constexpr const char* familyDescription = "在本机 CPU 上运行的 MLX 格式本地模型";

  // The runtime and download manager the provider talks to; the shared ones where absent.
  struct Services {
    std::shared_ptr<MLXRuntime> runtime;
    std::shared_ptr<MLXDownloadManager> downloads;
  };

  MLXProviderBase(std::string providerID, std::string displayName, Services services = {});

  // The family's record: its models from the catalogue with the machine's memory.
  static kit_llm::LLMProviderInfo makeProviderInfo(const std::string& providerID, const std::string& displayName);

  std::string id() const override { return providerInfo_.id; }
  kit_llm::LLMProviderInfo providerInfo() const override { return providerInfo_; }
  platform::async::Task<void> refreshModels() override;
  platform::async::Task<kit_llm::LLMResponse> send(kit_llm::LLMRequest request) override;
  platform::async::Task<kit_llm::LLMResponse> stream(kit_llm::LLMRequest request, ChunkHandler onChunk) override;

  bool isModelResident(const std::string& modelID) const override;

  kit_llm::LLMModelDownloadState downloadState() const override;
  [[nodiscard]] kit_llm::LLMModelDownloadSubscription subscribeDownloadState(
      std::function<void(const kit_llm::LLMModelDownloadState&)> onState) override;
  std::filesystem::path modelsDirectory() const override;
  platform::async::Task<void> downloadModel(std::string modelID) override;
  void pauseDownload() override;
  platform::async::Task<void> resumeDownload() override;
  void cancelDownload() override;
  void deleteModel(const std::string& modelID) override;
  void setDownloadSpeedLimit(std::optional<std::int64_t> bytesPerSecond) override;
  void refreshDownloadedModels() override;

 private:
  platform::async::Task<kit_llm::LLMResponse> generate(kit_llm::LLMRequest request, bool streaming, ChunkHandler onChunk);
  std::shared_ptr<MLXRuntime> runtime() const;
  std::shared_ptr<MLXDownloadManager> downloads() const;

  kit_llm::LLMProviderInfo providerInfo_;
  Services services_;
};

// The eleven families; each is the base under its own name.
#define KIVO_MLX_FAMILY(Name)                        \
  class Name final : public MLXProviderBase {        \
   public:                                           \
    using MLXProviderBase::MLXProviderBase;          \
  };
KIVO_MLX_FAMILY(QwenMLXProvider)
KIVO_MLX_FAMILY(LlamaMLXProvider)
KIVO_MLX_FAMILY(MistralMLXProvider)
KIVO_MLX_FAMILY(GemmaMLXProvider)
KIVO_MLX_FAMILY(DeepSeekMLXProvider)
KIVO_MLX_FAMILY(CoderMLXProvider)
KIVO_MLX_FAMILY(MicrosoftMLXProvider)
KIVO_MLX_FAMILY(GPTOSSMLXProvider)
KIVO_MLX_FAMILY(GLMMLXProvider)
KIVO_MLX_FAMILY(OrnithMLXProvider)
KIVO_MLX_FAMILY(NemotronMLXProvider)
#undef KIVO_MLX_FAMILY

}  // namespace kivo::plugin_llm_provider_mlx
