#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Json/JsonFwd.hpp"
#include "ProviderMessage/MessageImageAttachment.hpp"

namespace kivo::provider_message {

// The state of a question a tool has put to the user: still open, or answered with a text.
class MessageToolInteractionState {
 public:
  enum class Kind { waiting, answered };

  // A new state is `waiting`.
  MessageToolInteractionState() = default;
  static MessageToolInteractionState waiting() { return {}; }
  static MessageToolInteractionState answered(std::string answer) {
    return MessageToolInteractionState(Kind::answered, std::move(answer));
  }

  Kind kind() const noexcept { return kind_; }
  bool isWaiting() const noexcept { return kind_ == Kind::waiting; }
  // The answer; none while waiting.
  std::optional<std::string> answer() const {
    return kind_ == Kind::answered ? std::optional<std::string>(answer_) : std::nullopt;
  }

  friend bool operator==(const MessageToolInteractionState&, const MessageToolInteractionState&) = default;

 private:
  MessageToolInteractionState(Kind kind, std::string answer) : kind_(kind), answer_(std::move(answer)) {}

  Kind kind_ = Kind::waiting;
  std::string answer_;  // empty while waiting
};

// The result of one finished tool call: the tool kit's result without its execution time (the
// images as base64). A result never changes once made.
struct MessageToolResult {
  std::string content;
  std::optional<double> duration{};  // seconds
  bool isError = false;
  std::vector<MessageImageAttachment> imageAttachments{};
  bool awaitingUserResponse = false;
  std::optional<MessageToolInteractionState> interactionState{};

  friend bool operator==(const MessageToolResult&, const MessageToolResult&) = default;
};

// One tool call of an assistant answer, identified by `id` (the model's tool-call id).
// `authorizationState` holds the raw text of the tool kit's authorization decision ("noRisk",
// "autoApproved", "userApproved", "userRejected", "pendingAuthorization"), absent until decided.
struct MessageToolCall {
  std::string id;
  std::string name;
  std::string arguments;  // the arguments object as JSON text, as the model produced it
  std::optional<MessageToolResult> result{};
  std::optional<std::string> displayDescription{};
  std::optional<std::string> authorizationState{};

  friend bool operator==(const MessageToolCall&, const MessageToolCall&) = default;
};

// JSON of the interaction state: an object with exactly one case key, {"waiting": {}} or
// {"answered": {"_0": text}}. Reading looks only at those two keys and fails with the type
// mismatch "Invalid number of keys found, expected one." unless exactly one is there; "waiting"
// must hold an object (its content is ignored), "answered" an object with the text "_0".
void to_json(nlohmann::json& value, const MessageToolInteractionState& state);
void to_json(nlohmann::ordered_json& value, const MessageToolInteractionState& state);
void from_json(const nlohmann::json& value, MessageToolInteractionState& state);
void from_json(const nlohmann::ordered_json& value, MessageToolInteractionState& state);

// JSON of the result: "content" always; every other field only when it differs from what reading
// a missing key gives ("duration" and "interactionState" when present, "isError" and
// "awaitingUserResponse" when true, "imageAttachments" when not empty). A missing or null key
// reads as absent, false or empty; "content" is required.
void to_json(nlohmann::json& value, const MessageToolResult& result);
void to_json(nlohmann::ordered_json& value, const MessageToolResult& result);
void from_json(const nlohmann::json& value, MessageToolResult& result);
void from_json(const nlohmann::ordered_json& value, MessageToolResult& result);

// JSON of the call: "id", "name", "arguments" always and required; "result",
// "displayDescription" and "authorizationState" only when present (missing or null reads as
// absent). The message store keeps a message's tool calls as a JSON array of these objects.
void to_json(nlohmann::json& value, const MessageToolCall& call);
void to_json(nlohmann::ordered_json& value, const MessageToolCall& call);
void from_json(const nlohmann::json& value, MessageToolCall& call);
void from_json(const nlohmann::ordered_json& value, MessageToolCall& call);

}  // namespace kivo::provider_message
