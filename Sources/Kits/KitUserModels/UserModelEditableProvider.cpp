#include "KitUserModels/UserModelEditableProvider.hpp"

#include <unordered_set>
#include <utility>

namespace kivo::kit_user_models {

UserModelEditableProvider::UserModelEditableProvider(kit_llm::LLMProviderInfo info,
                                                     std::shared_ptr<kit_llm::VendorAPIService> apiService,
                                                     std::string userModelsFileName)
    : UserModelEditableProvider(std::move(info), std::move(apiService),
                                std::make_shared<UserModelStore>(std::move(userModelsFileName))) {}

UserModelEditableProvider::UserModelEditableProvider(kit_llm::LLMProviderInfo info,
                                                     std::shared_ptr<kit_llm::VendorAPIService> apiService,
                                                     std::shared_ptr<UserModelStore> userModelsStore)
    : VendorLLMProvider(std::move(info), std::move(apiService)), userModelsStore_(std::move(userModelsStore)) {}

std::string UserModelEditableProvider::fileNameFor(std::string_view providerID) {
  if (providerID == "aliyun-tokenplan") return "custom-models-tokenplan.json";
  if (providerID == "stepfun-platform") return "custom-models-platform.json";
  if (providerID == "xiaomi-api") return "custom-models-api.json";
  if (providerID == "zhipu") return "custom-models-coding-plan.json";
  return std::string(UserModelStore::defaultFileName);
}

std::vector<kit_llm::LLMModelInfo> UserModelEditableProvider::mergedModels(
    std::vector<kit_llm::LLMModelInfo> builtIn) const {
  std::vector<kit_llm::LLMModelInfo> user = userModelsStore_->models();
  if (user.empty()) return builtIn;
  std::unordered_set<std::string> userIDs;
  for (const auto& model : user) userIDs.insert(model.id);
  std::erase_if(builtIn, [&](const kit_llm::LLMModelInfo& model) { return userIDs.contains(model.id); });
  builtIn.insert(builtIn.end(), std::make_move_iterator(user.begin()), std::make_move_iterator(user.end()));
  return builtIn;
}

void UserModelEditableProvider::configureUserModelsDirectory(const std::optional<std::filesystem::path>& directory) {
  userModelsStore_->configure(directory);
}

std::vector<kit_llm::LLMModelInfo> UserModelEditableProvider::models() const {
  return mergedModels(providerInfo().models);
}

std::optional<kit_llm::LLMModelInfo> UserModelEditableProvider::listedModel(const std::string& modelID) const {
  if (auto user = userModelsStore_->model(modelID)) return user;
  for (const auto& model : storedProviderInfo().models) {
    if (model.id == modelID) return model;
  }
  return std::nullopt;
}

bool UserModelEditableProvider::listsModel(const std::string& modelID) const {
  for (const auto& model : storedProviderInfo().models) {
    if (model.id == modelID) return true;
  }
  return listedModel(modelID).has_value();
}

std::set<std::string> UserModelEditableProvider::userModelIDs() const { return userModelsStore_->modelIDs(); }

std::vector<kit_llm::LLMModelInfo> UserModelEditableProvider::userModels() const { return userModelsStore_->models(); }

void UserModelEditableProvider::saveUserModel(const kit_llm::LLMModelInfo& model) { userModelsStore_->save(model); }

void UserModelEditableProvider::removeUserModel(const std::string& id) { userModelsStore_->remove(id); }

void UserModelEditableProvider::resetUserModels() { userModelsStore_->reset(); }

}  // namespace kivo::kit_user_models
