#pragma once

#include <set>
#include <string>
#include <vector>

#include "KitLLM/Records/LLMModelInfo.hpp"

namespace kivo::kit_user_models {

// How the model selector edits a provider's user-defined models. Errors of the three writing
// operations are the store's (UserModelStore), passed through unchanged. A caller that changes the
// list tells the LLM manager that the provider's models were refreshed.
class UserModelListProviding {
 public:
  virtual ~UserModelListProviding() = default;

  virtual std::set<std::string> userModelIDs() const = 0;
  virtual std::vector<kit_llm::LLMModelInfo> userModels() const = 0;
  virtual void saveUserModel(const kit_llm::LLMModelInfo& model) = 0;
  virtual void removeUserModel(const std::string& id) = 0;
  virtual void resetUserModels() = 0;
};

}  // namespace kivo::kit_user_models
