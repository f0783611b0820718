#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ProviderLLMManager/LLMManaging.hpp"

namespace kivo::plugin_llm_manager {

// How an API-key card reaches the LLM manager without keeping it alive. Main actor.
class LLMManagerCapability {
 public:
  virtual ~LLMManagerCapability() = default;

  // The manager, while it exists.
  virtual std::shared_ptr<provider_llm_manager::LLMManaging> manager() const = 0;
  // The manager's provider registered under the id; none once the manager is gone.
  virtual provider_llm_manager::LLMManaging::ProviderPtr provider(const std::string& providerID) const = 0;
  // The manager's providers in registration order; empty once the manager is gone.
  virtual std::vector<provider_llm_manager::LLMManaging::ProviderPtr> allProviders() const = 0;
};

// The capability over a manager held weakly.
class LLMManagerCapabilityAdapter final : public LLMManagerCapability {
 public:
  explicit LLMManagerCapabilityAdapter(std::weak_ptr<provider_llm_manager::LLMManaging> manager)
      : manager_(std::move(manager)) {}

  std::shared_ptr<provider_llm_manager::LLMManaging> manager() const override { return manager_.lock(); }
  provider_llm_manager::LLMManaging::ProviderPtr provider(const std::string& providerID) const override {
    const auto live = manager_.lock();
    return live ? live->provider(providerID) : nullptr;
  }
  std::vector<provider_llm_manager::LLMManaging::ProviderPtr> allProviders() const override {
    const auto live = manager_.lock();
    return live ? live->allProviders() : std::vector<provider_llm_manager::LLMManaging::ProviderPtr>{};
  }

 private:
  std::weak_ptr<provider_llm_manager::LLMManaging> manager_;
};

}  // namespace kivo::plugin_llm_manager
