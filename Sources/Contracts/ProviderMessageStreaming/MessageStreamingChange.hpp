#pragma once

#include "Platform/Foundation/UUID.hpp"

namespace kivo::provider_message_streaming {

// The one kind of change: the streaming state of this conversation changed (`updated`).
struct MessageStreamingChange {
  platform::foundation::UUID conversationID;

  friend bool operator==(const MessageStreamingChange&, const MessageStreamingChange&) = default;
};

}  // namespace kivo::provider_message_streaming
