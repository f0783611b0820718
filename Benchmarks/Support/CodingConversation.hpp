#pragma once

// A synthetic coding conversation of `count` messages: a user prompt, then rounds of an answer
// calling a tool (one in ten a file read of 6 000 characters, the others 300-character command
// results) and a short answer, every 20 messages a new prompt.

#include <cstddef>
#include <string>
#include <vector>

#include "Platform/Foundation/Date.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "ProviderMessage/Message.hpp"

namespace kivo::benchmarks {

inline std::vector<provider_message::Message> codingConversation(
    std::size_t count, platform::foundation::UUID conversationID = platform::foundation::UUID::random()) {
  using platform::foundation::Date;
  using platform::foundation::UUID;
  using provider_message::Message;
  using provider_message::MessageRole;
  using provider_message::MessageToolCall;

  const Date start = Date::fromTimeIntervalSinceReferenceDate(800'000'000);
  std::vector<Message> history;
  history.reserve(count);
  const auto add = [&](MessageRole role, std::string content) -> Message& {
    history.push_back(Message{.id = UUID::random(),
                              .conversationID = conversationID,
                              .role = role,
                              .content = std::move(content),
                              .createdAt = start + static_cast<double>(history.size())});
    return history.back();
  };
  for (std::size_t round = 0; history.size() < count; ++round) {
    if (round % 7 == 0) add(MessageRole::user, "Please change the parser so that it accepts trailing commas.");
    const auto callID = "call-" + std::to_string(round);
    const bool read = round % 10 == 0;
    auto& call = add(MessageRole::assistant, "Let me look.");
    call.toolCalls = std::vector<MessageToolCall>{
        {.id = callID, .name = read ? "read_file" : "run_command", .arguments = R"({"path":"Sources/Parser.cpp"})"}};
    if (history.size() < count) {
      auto& result = add(MessageRole::tool, std::string(read ? 6000 : 300, read ? 'f' : 'o'));
      result.toolCallID = callID;
    }
    if (history.size() < count) add(MessageRole::assistant, "The parser now skips a comma before a closing bracket.");
  }
  return history;
}

}  // namespace kivo::benchmarks
