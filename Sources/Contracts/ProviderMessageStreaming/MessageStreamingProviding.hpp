#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Foundation/Date.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "Platform/Observation/ObservationHandle.hpp"
#include "ProviderMessage/Message.hpp"
#include "ProviderMessageStreaming/MessageStreamingChange.hpp"
#include "ProviderMessageStreaming/MessageStreamingStage.hpp"

namespace kivo::provider_message_streaming {

// Ends the streaming observation that returned it.
using MessageStreamingObserverHandle = platform::observation::ObservationHandle;

// What a live row holds past a number of bytes of its text and of its reasoning: what a reader that
// already has those bytes needs, without a copy of the rest.
struct MessageStreamingTail {
  platform::foundation::UUID messageID;
  std::string content;            // the text past the bytes the reader has (empty when no more)
  std::string reasoning;          // the same for the reasoning
  std::size_t contentSize = 0;    // the whole text, in bytes
  std::size_t reasoningSize = 0;  // the whole reasoning, in bytes
};

// The live answer of every conversation while a model request streams: a message row that grows
// with the reasoning and answer text, the stage, an optional phase label with the time the current
// wait began, and observers told of every change. The row is not a stored message; it exists from
// beginStreaming to endStreaming. Every operation is synchronous and main-actor only.
//
// Operations 6 to 9 have defaults for implementations that leave them out: no phase, setting one
// does nothing, no wait start, and an observer that is never called.
// The tail of `row` as streamingTail describes it.
MessageStreamingTail tailOf(const provider_message::Message& row, std::size_t contentFrom, std::size_t reasoningFrom);

class MessageStreamingProviding {
 public:
  using UUID = platform::foundation::UUID;
  using Observer = std::function<void(const MessageStreamingChange&)>;

  virtual ~MessageStreamingProviding() = default;

  // 0. The live row, while the conversation streams.
  virtual std::optional<provider_message::Message> streamingMessage(UUID conversationID) const = 0;
  // 1. `idle` for a conversation never seen.
  virtual MessageStreamingStage stage(UUID conversationID) const = 0;
  // 2. A fresh empty row (replacing any), stage `sending`, no phase, the wait starting now.
  virtual void beginStreaming(UUID conversationID) = 0;
  // 3. and 4. Append to the row's text or reasoning (nothing without a row).
  virtual void appendContent(const std::string& text, UUID conversationID) = 0;
  virtual void appendReasoning(const std::string& text, UUID conversationID) = 0;
  // 5. Removes the row; stage `idle`. Also when nothing was streaming.
  virtual void endStreaming(UUID conversationID) = 0;
  // 6.-9.
  virtual std::optional<std::string> phase(UUID conversationID) const;
  virtual void setPhase(const std::optional<std::string>& phase, UUID conversationID);
  virtual std::optional<platform::foundation::Date> waitStart(UUID conversationID) const;
  [[nodiscard]] virtual std::shared_ptr<MessageStreamingObserverHandle> addObserver(Observer observer);
  // 10. The live row past `contentFrom` bytes of its text and `reasoningFrom` bytes of its
  //     reasoning; none while the conversation has no row. Default: cut from streamingMessage().
  virtual std::optional<MessageStreamingTail> streamingTail(UUID conversationID, std::size_t contentFrom,
                                                            std::size_t reasoningFrom) const;
};

}  // namespace kivo::provider_message_streaming
