#pragma once

#include <optional>
#include <string>
#include <utility>

#include "Platform/Foundation/UUID.hpp"
#include "ProviderMessage/Message.hpp"

namespace kivo::provider_message {

// What a change observer of the message manager hears.
//
// - inserted (message, conversation): a message was appended
// - persisted (message, conversation): a persistent manager has written it to its store (the
//   in-memory manager never sends it)
// - updated (conversation): a message changed in place (its content or a tool-call result); when
//   a tool call's result was stored, also the message, the call and the result as stored, so that
//   an observer learns of the result without reading the history
// - deleted (message id, conversation): a message was deleted
// - truncated (message id, conversation): that message and every later one were removed
// - cleared (conversation): every message of the conversation was removed
struct MessageChange {
  enum class Kind { inserted, persisted, updated, deleted, truncated, cleared };

  Kind kind = Kind::updated;
  platform::foundation::UUID conversationID;
  std::optional<Message> message{};                       // inserted, persisted
  std::optional<platform::foundation::UUID> messageID{};  // deleted, truncated, a stored tool-call result
  std::optional<std::string> toolCallID{};                // a stored tool-call result
  std::optional<MessageToolResult> toolResult{};          // a stored tool-call result

  static MessageChange inserted(Message message, platform::foundation::UUID conversationID) {
    return {Kind::inserted, conversationID, std::move(message), std::nullopt};
  }
  static MessageChange persisted(Message message, platform::foundation::UUID conversationID) {
    return {Kind::persisted, conversationID, std::move(message), std::nullopt};
  }
  static MessageChange updated(platform::foundation::UUID conversationID) {
    return {Kind::updated, conversationID, std::nullopt, std::nullopt};
  }
  // An `updated` change: the result of call `toolCallID` of message `messageID` was stored.
  static MessageChange toolResultStored(platform::foundation::UUID messageID, std::string toolCallID,
                                        MessageToolResult result, platform::foundation::UUID conversationID) {
    return {Kind::updated, conversationID, std::nullopt, messageID, std::move(toolCallID), std::move(result)};
  }
  static MessageChange deleted(platform::foundation::UUID messageID, platform::foundation::UUID conversationID) {
    return {Kind::deleted, conversationID, std::nullopt, messageID};
  }
  static MessageChange truncated(platform::foundation::UUID messageID, platform::foundation::UUID conversationID) {
    return {Kind::truncated, conversationID, std::nullopt, messageID};
  }
  static MessageChange cleared(platform::foundation::UUID conversationID) {
    return {Kind::cleared, conversationID, std::nullopt, std::nullopt};
  }

  friend bool operator==(const MessageChange&, const MessageChange&) = default;
};

}  // namespace kivo::provider_message
