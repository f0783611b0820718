/*
 * Works out which provider and model an id leads to, building on the lookups a concrete manager
 * supplies. A model is accepted when its provider lists it or declares it as the default.
 * resolveRoute and hasRoute apply that rule to an exact id, resolveModelID can also choose the
 * candidate itself, and utilityModelRoute is stricter and wants a listed model.
 */
#include "ProviderLLMManager/LLMManaging.hpp"

#include <algorithm>

namespace kivo::provider_llm_manager {

using kit_llm::LLMModelID;
using kit_llm::LLMModelInfo;
using kit_llm::SuperLLMProvider;

LLMManaging::ProviderPtr LLMManaging::provider(const LLMModelID& modelID) const {
  if (!hasRoute(modelID)) return nullptr;
  return provider(modelID.providerID());
}

std::optional<LLMModelID> LLMManaging::selectedModelID() const {
  auto providerID = selectedProviderID();
  auto model = selectedModel();
  if (!providerID || !model) return std::nullopt;
  return LLMModelID::make(*providerID, *model);
}

std::optional<LLMModelRoute> LLMManaging::resolveRoute(const LLMModelID& modelID) const {
  auto found = provider(modelID.providerID());
  if (!found) return std::nullopt;
  const auto& name = modelID.modelID();
  auto listed = found->listedModel(name);
  auto info = found->providerInfo();
  if (!listed && name != info.defaultModel) return std::nullopt;
  // A default model missing from the list still gets a route, with an entry built from its name
  // that assumes streaming and tools but no vision.
  auto entry = listed ? std::move(*listed)
                      : LLMModelInfo(name, name, std::nullopt, std::nullopt, std::nullopt, /*supportsStreaming=*/true,
                                     /*supportsVision=*/false, /*supportsTools=*/true, /*isRetired=*/false, std::nullopt);
  // Copied out before info is moved into the route.
  auto declaredID = info.id;
  return LLMModelRoute{modelID, std::move(declaredID), name, std::move(info), std::move(entry)};
}

bool LLMManaging::hasRoute(const LLMModelID& modelID) const {
  const auto found = provider(modelID.providerID());
  if (!found) return false;
  const auto& name = modelID.modelID();
  return found->listsModel(name) || name == found->providerInfo().defaultModel;
}

std::optional<LLMModelID> LLMManaging::resolveModelID(const std::string& providerID,
                                                      const std::optional<std::string>& preferredModel) const {
  auto found = provider(providerID);
  if (!found) return std::nullopt;
  auto info = found->providerInfo();
  std::string candidate;
  // A preferred model is not swapped for another: preferring "x" when the provider lists only "y"
  // and defaults to "y" gives none, while no preference gives "y".
  if (preferredModel) {
    candidate = *preferredModel;
  } else if (!info.defaultModel.empty()) {
    candidate = info.defaultModel;
  } else {
    auto listed = found->models();
    if (listed.empty()) return std::nullopt;
    candidate = listed.front().id;
  }
  if (!isModel(candidate, *found) && candidate != info.defaultModel) return std::nullopt;
  return LLMModelID::make(providerID, candidate);
}

void LLMManaging::select(const LLMModelID& modelID, ModelSelectionReason reason) {
  select(modelID.providerID(), modelID.modelID(), reason);
}

std::optional<LLMModelRoute> LLMManaging::utilityModelRoute(const std::string& providerID) const {
  auto found = provider(providerID);
  if (!found) return std::nullopt;
  auto recommended = found->providerInfo().recommendedUtilityModel;
  // The listing is checked here because resolveRoute alone would also accept an unlisted model
  // that happens to be the default.
  if (!recommended || recommended->empty() || !isModel(*recommended, *found)) return std::nullopt;
  auto modelID = LLMModelID::make(providerID, *recommended);
  if (!modelID) return std::nullopt;
  return resolveRoute(*modelID);
}

std::vector<std::string> LLMManaging::modelIDs(const SuperLLMProvider& provider) {
  std::vector<std::string> ids;
  for (const auto& model : provider.models()) ids.push_back(model.id);
  return ids;
}

bool LLMManaging::isModel(const std::string& modelName, const SuperLLMProvider& provider) {
  return provider.listsModel(modelName);
}

std::optional<LLMModelInfo> LLMManaging::modelInfo(const std::string& modelName, const SuperLLMProvider& provider) {
  return provider.listedModel(modelName);
}

}  // namespace kivo::provider_llm_manager
