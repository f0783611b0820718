/*
 * Reads a conversation's stored messages and returns them whole, either bare or with the figures
 * of passthroughResult. Both entry points go through history, which fetches the message service on
 * each call.
 */
#include "ProviderLLMContext/PassthroughLLMContextProvider.hpp"

namespace kivo::provider_llm_context {

using provider_message::Message;

// Wraps the fixed service in a function, so both constructors fill the same member.
PassthroughLLMContextProvider::PassthroughLLMContextProvider(
    std::shared_ptr<provider_message::MessageManaging> messages)
    : messages_([messages = std::move(messages)] { return messages; }) {}

platform::async::Task<std::vector<Message>> PassthroughLLMContextProvider::history(
    platform::foundation::UUID conversationID) {
  // An empty function and one that returns null both end in an empty history.
  auto messages = messages_ ? messages_() : nullptr;
  if (!messages) co_return std::vector<Message>{};
  auto history = co_await messages->messagesSnapshot(conversationID);
  co_return history;
}

platform::async::Task<std::vector<Message>> PassthroughLLMContextProvider::prepareContext(
    LLMContextPreparationRequest request) {
  auto messages = co_await history(request.conversationID);
  co_return messages;
}

platform::async::Task<LLMContextPreparationResult> PassthroughLLMContextProvider::prepareContextForSend(
    LLMContextPreparationRequest request) {
  auto messages = co_await history(request.conversationID);
  co_return passthroughResult(std::move(messages), request);
}

}  // namespace kivo::provider_llm_context
