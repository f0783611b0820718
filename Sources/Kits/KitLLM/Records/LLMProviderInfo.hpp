#pragma once

#include <optional>
#include <string>
#include <vector>

#include "KitLLM/Records/LLMModelInfo.hpp"
#include "KitLLM/Records/LLMProviderAPIFormat.hpp"
#include "KitLLM/Records/LLMProviderType.hpp"

namespace kivo::kit_llm {

// The description of one provider.
struct LLMProviderInfo {
  std::string id;  // the first part of every LLMModelID of this provider
  std::string displayName;
  std::string description;
  std::string defaultModel;          // used when a request names no model
  std::vector<LLMModelInfo> models;  // the built-in catalogue, in display order
  bool isLocal = false;
  LLMProviderType providerType = LLMProviderType::cloudService;
  std::optional<std::string> websiteURL;  // the web address as text
  LLMProviderAPIFormat apiFormat = LLMProviderAPIFormat::openAI;
  std::string apiKeyStorageKey;  // the key's account name; empty when no key is needed
  std::optional<std::string> recommendedUtilityModel;

  // An absent provider type becomes `local` for a local provider and `cloudService` otherwise; a
  // given one is kept even when it disagrees with `isLocal`.
  LLMProviderInfo(std::string id, std::string displayName, std::string description, std::string defaultModel,
                  std::vector<LLMModelInfo> models, bool isLocal, std::optional<std::string> websiteURL,
                  std::optional<LLMProviderType> providerType, LLMProviderAPIFormat apiFormat,
                  std::string apiKeyStorageKey, std::optional<std::string> recommendedUtilityModel)
      : id(std::move(id)),
        displayName(std::move(displayName)),
        description(std::move(description)),
        defaultModel(std::move(defaultModel)),
        models(std::move(models)),
        isLocal(isLocal),
        providerType(providerType.value_or(isLocal ? LLMProviderType::local : LLMProviderType::cloudService)),
        websiteURL(std::move(websiteURL)),
        apiFormat(apiFormat),
        apiKeyStorageKey(std::move(apiKeyStorageKey)),
        recommendedUtilityModel(std::move(recommendedUtilityModel)) {}

  // The id of every model, in order.
  std::vector<std::string> modelIDs() const {
    std::vector<std::string> ids;
    ids.reserve(models.size());
    for (const auto& model : models) ids.push_back(model.id);
    return ids;
  }

  // True when some model has exactly this id (case-sensitive).
  bool containsModel(const std::string& modelID) const {
    for (const auto& model : models) {
      if (model.id == modelID) return true;
    }
    return false;
  }

  friend bool operator==(const LLMProviderInfo&, const LLMProviderInfo&) = default;
};

}  // namespace kivo::kit_llm
