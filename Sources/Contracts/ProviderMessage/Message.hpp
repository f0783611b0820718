#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Date.hpp"
#include "Platform/Foundation/OptionalText.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "Platform/Json/JsonFwd.hpp"
#include "ProviderMessage/MessageImageAttachment.hpp"
#include "ProviderMessage/MessageRole.hpp"
#include "ProviderMessage/MessageToolCall.hpp"

namespace kivo::provider_message {

// Annotations of other parts kept with a message (timeline rows, collapsed blocks, attachments,
// background-task notices). Values are texts: integers as decimal text, Booleans as "true" or
// "false", lists as the text of a JSON array.
using MessageMetadata = std::map<std::string, std::string>;

// One entry of a conversation's history: a prompt, an answer with its reasoning, tool calls and
// usage figures, a tool result, a failure or a row the system inserts. A plain value: changes are
// made on a copy that is handed back to the message manager. `id`, `conversationID`, `role` and
// `createdAt` are fixed once the message is made; every other field may change on a copy.
//
// Producers give a new message a fresh random `id` and the current time as `createdAt`, and leave
// what they do not fill absent, empty or false:
//   Message{.id = UUID::random(), .conversationID = conversation, .role = MessageRole::user,
//           .content = text, .createdAt = Date::now()}
//
// Equal when all 34 fields are (metadata as a map, lists element by element, optionals both
// absent or both present and equal). Messages have no hash.
struct Message {
  platform::foundation::UUID id;
  platform::foundation::UUID conversationID;
  MessageRole role = MessageRole::user;
  std::string content;
  platform::foundation::Date createdAt;
  std::optional<platform::foundation::UUID> turnID{};
  MessageMetadata metadata{};
  // Set on a tool message whose result failed; error messages are marked by their role instead.
  bool isError = false;
  platform::foundation::OptionalText providerID{};
  platform::foundation::OptionalText modelName{};
  platform::foundation::OptionalText rawErrorDetail{};
  std::optional<std::int64_t> httpStatusCode{};
  platform::foundation::OptionalText httpBody{};
  // Kind tag by which renderers recognise special messages (timeline kinds, failure kinds).
  platform::foundation::OptionalText renderKind{};
  platform::foundation::OptionalText preferredRendererID{};
  // In a tool message: the id of the MessageToolCall whose result it carries.
  platform::foundation::OptionalText toolCallID{};
  platform::foundation::OptionalText reasoningContent{};
  platform::foundation::OptionalText thinkingSignature{};
  std::optional<std::vector<std::string>> redactedThinkingData{};
  std::optional<std::vector<MessageToolCall>> toolCalls{};
  std::optional<std::int64_t> inputTokenCount{};
  std::optional<std::int64_t> outputTokenCount{};
  std::optional<std::int64_t> cachedInputTokenCount{};
  std::optional<std::int64_t> cacheWriteInputTokenCount{};
  // All input tokens of the call, cache reads and writes included.
  std::optional<std::int64_t> cacheTotalInputTokenCount{};
  platform::foundation::OptionalText responseID{};
  platform::foundation::OptionalText requestID{};
  platform::foundation::OptionalText rawResponseJSON{};
  platform::foundation::OptionalText rawStreamEventsJSON{};
  platform::foundation::OptionalText stopReason{};
  std::optional<double> latencyMs{};
  std::optional<double> timeToFirstTokenMs{};
  std::optional<double> streamingDurationMs{};
  std::vector<MessageImageAttachment> imageAttachments{};

  friend bool operator==(const Message&, const Message&) = default;
};

// JSON: one object keyed by the field names. Written: "id", "conversationID", "role", "content",
// "createdAt", "metadata" (an object, {} when empty), "isError" and "imageAttachments" (an array,
// [] when empty) always; every optional field only when present. Read: the first five keys are
// required (missing, null or of the wrong kind fails); "metadata", "isError" and
// "imageAttachments" missing or null give empty or false; every other key missing or null gives
// an absent field; a present value of the wrong kind fails the whole read, with the error of the
// first offending key in field order. Unknown keys are ignored. UUIDs are upper-case text, dates
// the seconds since 2001 as a number.
void to_json(nlohmann::json& value, const Message& message);
void to_json(nlohmann::ordered_json& value, const Message& message);
void from_json(const nlohmann::json& value, Message& message);
void from_json(const nlohmann::ordered_json& value, Message& message);

}  // namespace kivo::provider_message
