#pragma once

#include <memory>
#include <string>

#include "KitUserModels/UserModelEditableProvider.hpp"

namespace kivo::plugin_llm_provider_open_code {

// The record of the OpenCode Zen service: no endpoint, no built-in models, no default model. The
// OpenCode plugin does not register it; only the Go provider reaches the LLM manager.
class ZenProvider final : public kit_user_models::UserModelEditableProvider {
 public:
  ZenProvider(std::shared_ptr<kit_llm::VendorAPIService> apiService, std::string userModelsFileName);
};

}  // namespace kivo::plugin_llm_provider_open_code
