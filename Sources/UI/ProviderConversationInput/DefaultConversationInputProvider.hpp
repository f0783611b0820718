#pragma once

#include <string>

#include "KivoLoggingKit/SuperLog.hpp"
#include "Platform/Observation/WeakObserverList.hpp"
#include "ProviderConversationInput/ConversationInputProviding.hpp"

namespace kivo::provider_conversation_input {

// The input state every kernel holds. Observers are held weakly, in registration order; every
// callback of one pass gets the value the pass began with. A newly set error message is logged.
class DefaultConversationInputProvider final : public ConversationInputProviding,
                                               public logging_kit::SuperLog<DefaultConversationInputProvider> {
 public:
  static std::string emoji() { return "💬"; }

  const std::string& text() const override { return text_; }
  void setText(std::string text) override;
  double inputHeight() const override { return inputHeight_; }
  void setInputHeight(double height) override { inputHeight_ = height; }
  bool isInputFocused() const override { return isInputFocused_; }
  void setInputFocused(bool focused) override { isInputFocused_ = focused; }
  std::int64_t inputCursorPosition() const override { return inputCursorPosition_; }
  void setInputCursorPosition(std::int64_t position) override { inputCursorPosition_ = position; }
  const std::optional<std::string>& errorMessage() const override { return errorMessage_; }
  void setErrorMessage(std::optional<std::string> message) override;
  bool isSending() const override { return isSending_; }
  // Logs a change; nobody is told.
  void setSending(bool sending);

  void insertFileURLs(const std::vector<std::filesystem::path>& fileURLs) override;
  void clear() override;
  [[nodiscard]] std::shared_ptr<TextInputObserverHandle> observeText(TextCallback callback) override;
  [[nodiscard]] std::shared_ptr<ConversationInputProvidingObserverHandle> observe(EventCallback callback) override;

 private:
  std::string text_;
  double inputHeight_ = 64.0;
  bool isInputFocused_ = false;
  std::int64_t inputCursorPosition_ = 0;
  std::optional<std::string> errorMessage_;
  bool isSending_ = false;
  platform::observation::WeakObserverList<std::string> textObservers_;
  platform::observation::WeakObserverList<ConversationInputProvidingEvent> observers_;
};

}  // namespace kivo::provider_conversation_input
