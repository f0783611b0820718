#pragma once

// The services behind a context button, in memory: messages, conversations (one made, "vendor" /
// "main"), an LLM manager, the context provider over stores in a temporary folder, and the toolbar
// state, all made on a ManualExecutor installed as the main actor for the services' life.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "LLMContextFitting/ContextWindowUsage.hpp"
#include "LLMContextStores/CompressionBlockStore.hpp"
#include "LLMContextStores/ContextSummaryStore.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "PluginLLMContext/ContextToolbarState.hpp"
#include "PluginLLMContext/LLMContextProvider.hpp"
#include "ProviderConversation/DefaultConversationManager.hpp"
#include "ProviderLLMManager/DefaultLLMManager.hpp"
#include "ProviderMessage/DefaultMessageManager.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::plugin_llm_context::testing {

// A usage snapshot: the declared window (or none), the estimate, the input budget, whether the
// fallback window is used and the effective window.
inline llm_context_fitting::ContextWindowUsageSnapshot snapshot(std::optional<std::int64_t> window,
                                                                std::optional<std::int64_t> estimate,
                                                                std::int64_t limit = 100000, bool fallback = false,
                                                                std::int64_t effective = 0) {
  return {.contextWindowTokens = window,
          .effectiveContextWindowTokens = effective,
          .inputTokenLimit = limit,
          .estimatedInputTokens = estimate,
          .usesFallbackWindow = fallback};
}

struct ContextButtonServices {
  explicit ContextButtonServices(const std::string& folderName)
      : mainActor(std::make_unique<platform::async::ScopedMainActor>()),
        directory(kivo::test::makeTempDirectory(folderName)),
        conversationID(conversations->createConversation("c", std::nullopt, "vendor", "main")),
        provider(LLMContextProvider::make(messages, conversations, llm,
                                          llm_context_stores::ContextSummaryStore::open(directory),
                                          llm_context_stores::CompressionBlockStore::open(directory), nullptr)) {}

  // First, so everything below is made on it.
  std::unique_ptr<platform::async::ScopedMainActor> mainActor;
  std::filesystem::path directory;
  std::shared_ptr<provider_message::DefaultMessageManager> messages =
      std::make_shared<provider_message::DefaultMessageManager>();
  std::shared_ptr<provider_conversation::DefaultConversationManager> conversations =
      std::make_shared<provider_conversation::DefaultConversationManager>();
  std::shared_ptr<provider_llm_manager::DefaultLLMManager> llm =
      std::make_shared<provider_llm_manager::DefaultLLMManager>();
  platform::foundation::UUID conversationID;
  std::shared_ptr<LLMContextProvider> provider;
  std::shared_ptr<ContextToolbarState> state = std::make_shared<ContextToolbarState>();
};

}  // namespace kivo::plugin_llm_context::testing
