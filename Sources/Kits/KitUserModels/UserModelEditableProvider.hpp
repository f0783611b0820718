#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "KitLLM/Vendor/VendorLLMProvider.hpp"
#include "KitUserModels/UserModelListProviding.hpp"
#include "KitUserModels/UserModelStore.hpp"

namespace kivo::kit_user_models {

// The base of the cloud providers whose model list the user can edit: the built-in list of its
// provider info with the user's models applied (see `mergedModels`). Everything else — requests,
// streaming, keys — is the vendor provider's, unchanged. Because `models()` is where the vendor
// provider looks a request's model up, a user model is selected and sent like a built-in one.
//
// Lives on the main actor like its base; its store has a lock of its own.
class UserModelEditableProvider : public kit_llm::VendorLLMProvider, public UserModelListProviding {
 public:
  // With a store of its own, in memory until the provider's plugin configures its directory.
  UserModelEditableProvider(kit_llm::LLMProviderInfo info, std::shared_ptr<kit_llm::VendorAPIService> apiService,
                            std::string userModelsFileName);
  // With a store made (and shared) elsewhere.
  UserModelEditableProvider(kit_llm::LLMProviderInfo info, std::shared_ptr<kit_llm::VendorAPIService> apiService,
                            std::shared_ptr<UserModelStore> userModelsStore);

  // The file name of a provider's user models: "custom-models.json" for all but the second
  // providers of four plugins, which share their plugin's data directory with the first.
  static std::string fileNameFor(std::string_view providerID);

  // `builtIn` without the entries whose id the user has a model for (duplicates included), then
  // the user's models in stored order. Without user models, `builtIn` unchanged.
  virtual std::vector<kit_llm::LLMModelInfo> mergedModels(std::vector<kit_llm::LLMModelInfo> builtIn) const;
  virtual void configureUserModelsDirectory(const std::optional<std::filesystem::path>& directory);

  // The provider info's own models merged with the user's.
  std::vector<kit_llm::LLMModelInfo> models() const override;
  // The user's model with this id, else the built-in one, as in `models()`, without building it.
  // A subclass that overrides `models()` overrides this as well.
  std::optional<kit_llm::LLMModelInfo> listedModel(const std::string& modelID) const override;
  // True for an id of the provider info's own list without looking at the user's models (a user
  // model of that id replaces the entry, never removes it), else `listedModel`'s answer. A subclass
  // whose `models()` lays more over that list keeps every one of its ids.
  bool listsModel(const std::string& modelID) const override;

  std::set<std::string> userModelIDs() const override;
  std::vector<kit_llm::LLMModelInfo> userModels() const override;
  void saveUserModel(const kit_llm::LLMModelInfo& model) override;
  void removeUserModel(const std::string& id) override;
  void resetUserModels() override;

  const std::shared_ptr<UserModelStore>& userModelsStore() const noexcept { return userModelsStore_; }

 private:
  const std::shared_ptr<UserModelStore> userModelsStore_;
};

}  // namespace kivo::kit_user_models
