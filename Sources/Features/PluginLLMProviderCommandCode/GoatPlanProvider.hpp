#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KitUserModels/UserModelEditableProvider.hpp"
#include "PluginLLMProviderCommandCode/CommandCodeLocalStore.hpp"
#include "PluginLLMProviderCommandCode/RemoteModelSource.hpp"

namespace kivo::plugin_llm_provider_command_code {

// The GoatPlan subscription of the CommandCode service: a chat-completions provider with 69
// built-in models whose list the service can refresh. The model list is the built-in catalogue
// with the service's list laid over it (the last refresh of this process, else the cached list),
// then the user's own models. A refresh keeps its list in memory and hands it to the cache; a
// failed one changes nothing. Sending, streaming and keys are the base classes'.
//
// Lives on the main actor; made with std::make_shared (a refresh holds the provider until it ends).
class GoatPlanProvider final : public kit_user_models::UserModelEditableProvider,
                               public std::enable_shared_from_this<GoatPlanProvider> {
 public:
  static constexpr std::string_view providerID = "goatplan";
  // The service's built-in API base; the provider host settings may name another.
  static constexpr std::string_view defaultAPIBase = "https://api.commandcode.ai";
  static constexpr std::string_view chatCompletionsPath = "/provider/v1/chat/completions";
  static constexpr std::string_view modelsPath = "/provider/v1/models";

  // `apiBase` is "scheme://host[:port]" without a trailing "/".
  GoatPlanProvider(std::shared_ptr<kit_llm::VendorAPIService> apiService,
                   std::shared_ptr<CommandCodeLocalStore> modelListCache,
                   std::string apiBase = std::string(defaultAPIBase));
  // With a cache in memory only.
  explicit GoatPlanProvider(std::shared_ptr<kit_llm::VendorAPIService> apiService);

  std::optional<kit_llm::OpenAICompatibleProviderConfiguration> openAICompatibleConfiguration() const override;
  std::vector<kit_llm::LLMModelInfo> models() const override;
  // Looked up in `models()`, which lays the remote list over the built-in one.
  std::optional<kit_llm::LLMModelInfo> listedModel(const std::string& modelID) const override {
    return SuperLLMProvider::listedModel(modelID);
  }
  platform::async::Task<void> refreshModels() override;
  bool supportsModelRefresh() const override { return true; }
  std::optional<platform::foundation::Date> lastModelRefreshDate() const override { return remoteSyncDate_; }

  // The built-in list with each remote entry laid over the built-in one of its id (the remote
  // name, the remote context window else the built-in one, vision when either has it), then the
  // remote entries of new ids in answer order, each id once.
  static std::vector<kit_llm::LLMModelInfo> mergeModels(const std::vector<kit_llm::LLMModelInfo>& builtIn,
                                                        const std::vector<kit_llm::LLMModelInfo>& remote);

  const RemoteModelSource& remoteModelSource() const noexcept { return remoteModelSource_; }
  const std::vector<kit_llm::LLMModelInfo>& fetchedRemoteModels() const noexcept { return fetchedRemoteModels_; }
  const std::shared_ptr<CommandCodeLocalStore>& modelListCache() const noexcept { return modelListCache_; }

 private:
  static platform::async::Task<void> refresh(std::shared_ptr<GoatPlanProvider> self);

  std::shared_ptr<CommandCodeLocalStore> modelListCache_;
  std::vector<kit_llm::LLMModelInfo> fetchedRemoteModels_;
  std::optional<platform::foundation::Date> remoteSyncDate_;
  RemoteModelSource remoteModelSource_;
  std::string apiBase_;
};

}  // namespace kivo::plugin_llm_provider_command_code
