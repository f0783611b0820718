#pragma once

#include <functional>
#include <memory>

#include "ProviderLLMContext/LLMContextProviding.hpp"
#include "ProviderMessage/MessageManaging.hpp"

namespace kivo::provider_llm_context {

// The in-memory default: the stored history of the conversation, never shortened (its estimate
// may exceed the limit); the mode, the model and the feedback play no part.
class PassthroughLLMContextProvider final : public LLMContextProviding {
 public:
  using MessagesAtUse = std::function<std::shared_ptr<provider_message::MessageManaging>()>;

  explicit PassthroughLLMContextProvider(std::shared_ptr<provider_message::MessageManaging> messages);
  // Asks for the message service at every preparation, so that the history is read from the
  // service in place at that moment (the message store replaces the start-up's in-memory one).
  explicit PassthroughLLMContextProvider(MessagesAtUse messages) : messages_(std::move(messages)) {}

  platform::async::Task<std::vector<provider_message::Message>> prepareContext(
      LLMContextPreparationRequest request) override;
  platform::async::Task<LLMContextPreparationResult> prepareContextForSend(
      LLMContextPreparationRequest request) override;
  void recordActualInputTokens(std::int64_t, const LLMContextPreparationRequest&, std::int64_t) override {}
  void noteContextLimitExceeded(const LLMContextPreparationRequest&) override {}

 private:
  platform::async::Task<std::vector<provider_message::Message>> history(platform::foundation::UUID conversationID);

  MessagesAtUse messages_;
};

}  // namespace kivo::provider_llm_context
