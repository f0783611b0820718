#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Foundation/Date.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "ProviderMessage/Message.hpp"
#include "Support/AwaitTask.hpp"

namespace message_test {

using kivo::platform::foundation::Date;
using kivo::platform::foundation::UUID;
using kivo::provider_message::Message;
using kivo::provider_message::MessageRole;

// A message created `seconds` after the reference date.
inline Message makeMessage(const UUID& conversationID, double seconds, MessageRole role = MessageRole::user,
                           std::string content = "text") {
  return Message{.id = UUID::random(),
                 .conversationID = conversationID,
                 .role = role,
                 .content = std::move(content),
                 .createdAt = Date::fromTimeIntervalSinceReferenceDate(seconds)};
}

using kivo::test::await;

}  // namespace message_test
