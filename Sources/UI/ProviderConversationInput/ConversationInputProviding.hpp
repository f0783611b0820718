#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KivoUICore/NoopObservationHandle.hpp"
#include "Platform/Observation/ObservationHandle.hpp"

namespace kivo::provider_conversation_input {

// What changed in the input state besides the text.
struct ConversationInputProvidingEvent {
  // The new error message; none when it was cleared.
  struct ErrorMessageChanged {
    std::optional<std::string> errorMessage;
  };
  ErrorMessageChanged value;
};

// Both observations end on cancel() or when the handle is released.
using TextInputObserverHandle = platform::observation::ObservationHandle;
using ConversationInputProvidingObserverHandle = platform::observation::ObservationHandle;

// For callers that need a handle where nothing was registered.
using NoopConversationInputProvidingObserverHandle = ui_core::NoopObservationHandle;

// The state of the chat column's input box: the text being composed, the box height, focus, caret,
// an error shown with the box and whether a send is in progress. Held in memory only. Observers
// run synchronously inside the write that caused them, which may write again (a nested pass).
// Main actor only.
class ConversationInputProviding {
 public:
  using TextCallback = std::function<void(const std::string&)>;
  using EventCallback = std::function<void(const ConversationInputProvidingEvent&)>;

  virtual ~ConversationInputProviding() = default;

  // A write of a different text calls every text observer with it.
  virtual const std::string& text() const = 0;
  virtual void setText(std::string text) = 0;
  // Plain values: stored as given, nobody is told.
  virtual double inputHeight() const = 0;
  virtual void setInputHeight(double height) = 0;
  virtual bool isInputFocused() const = 0;
  virtual void setInputFocused(bool focused) = 0;
  virtual std::int64_t inputCursorPosition() const = 0;
  virtual void setInputCursorPosition(std::int64_t position) = 0;
  // A real change sends errorMessageChanged to the event observers.
  virtual const std::optional<std::string>& errorMessage() const = 0;
  virtual void setErrorMessage(std::optional<std::string> message) = 0;
  virtual bool isSending() const = 0;
  // Appends the files' paths, one per line, on a line of their own.
  virtual void insertFileURLs(const std::vector<std::filesystem::path>& fileURLs) = 0;
  // Empties the text, then clears the error message.
  virtual void clear() = 0;
  [[nodiscard]] virtual std::shared_ptr<TextInputObserverHandle> observeText(TextCallback callback) = 0;
  [[nodiscard]] virtual std::shared_ptr<ConversationInputProvidingObserverHandle> observe(EventCallback callback) = 0;
};

}  // namespace kivo::provider_conversation_input
