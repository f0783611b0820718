#include "ProviderConversationInput/DefaultConversationInputProvider.hpp"

#include <utility>

#include "Platform/Async/MainActor.hpp"
#include "Platform/Log/Logger.hpp"

namespace kivo::provider_conversation_input {

using platform::log::pub;

namespace {

const platform::log::Logger& logger() {
  static const platform::log::Logger instance("com.vorlane.kivo.provider-conversation-input", "ConversationInput");
  return instance;
}

}  // namespace

void DefaultConversationInputProvider::setText(std::string text) {
  platform::async::assertMainActor("DefaultConversationInputProvider.text");
  if (text == text_) return;
  text_ = std::move(text);
  const std::string delivered = text_;
  textObservers_.notify(delivered);
}

void DefaultConversationInputProvider::setErrorMessage(std::optional<std::string> message) {
  platform::async::assertMainActor("DefaultConversationInputProvider.errorMessage");
  if (message == errorMessage_) return;
  if (message) logger().error(pub(t()), "error set ➡️ ", pub(*message));
  errorMessage_ = std::move(message);
  const ConversationInputProvidingEvent event{{errorMessage_}};
  observers_.notify(event);
}

void DefaultConversationInputProvider::setSending(bool sending) {
  if (sending == isSending_) return;
  logger().info(pub(t()), "isSending: ", pub(isSending_), " ➡️ ", pub(sending));
  isSending_ = sending;
}

void DefaultConversationInputProvider::insertFileURLs(const std::vector<std::filesystem::path>& fileURLs) {
  std::string joined;
  for (const auto& url : fileURLs) {
    if (!joined.empty()) joined += '\n';
    joined += url.string();
  }
  if (joined.empty()) return;
  if (!text_.empty() && text_.back() != '\n') setText(text_ + '\n');
  setText(text_ + joined);
}

void DefaultConversationInputProvider::clear() {
  setText("");
  setErrorMessage(std::nullopt);
}

std::shared_ptr<TextInputObserverHandle> DefaultConversationInputProvider::observeText(TextCallback callback) {
  platform::async::assertMainActor("DefaultConversationInputProvider.observeText");
  return textObservers_.add(std::move(callback));
}

std::shared_ptr<ConversationInputProvidingObserverHandle> DefaultConversationInputProvider::observe(
    EventCallback callback) {
  platform::async::assertMainActor("DefaultConversationInputProvider.observe");
  return observers_.add(std::move(callback));
}

}  // namespace kivo::provider_conversation_input
