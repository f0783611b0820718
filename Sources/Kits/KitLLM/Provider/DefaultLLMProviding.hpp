#pragma once

#include <string>

#include "KitLLM/Provider/SuperLLMProvider.hpp"

namespace kivo::kit_llm {

// The placeholder provider registered as the in-memory default (under the id "default"). It
// describes itself as a local provider named "Default" with no models and no key storage, fails
// every `send` with LLMProviderError::notConfigured and keeps every other default; so its
// `requireAPIKey` fails with the missing-key error for "Default".
class DefaultLLMProviding final : public SuperLLMProvider {
 public:
  explicit DefaultLLMProviding(std::string id);

  std::string id() const override { return info_.id; }
  LLMProviderInfo providerInfo() const override { return info_; }
  platform::async::Task<LLMResponse> send(LLMRequest request) override;

 private:
  const LLMProviderInfo info_;
};

}  // namespace kivo::kit_llm
