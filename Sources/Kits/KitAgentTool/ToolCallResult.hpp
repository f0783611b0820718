#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "KitAgentTool/ImageAttachment.hpp"
#include "Platform/Foundation/Date.hpp"
#include "Platform/Json/JsonFwd.hpp"

namespace kivo::kit_agent_tool {

// For a call that needed the user: whether the answer is still awaited or has been given.
class ToolCallInteractionState {
 public:
  enum class Kind { waiting, answered };

  // A new state is `waiting`.
  ToolCallInteractionState() = default;
  static ToolCallInteractionState waiting() { return {}; }
  static ToolCallInteractionState answered(std::string answer) {
    return ToolCallInteractionState(Kind::answered, std::move(answer));
  }

  Kind kind() const noexcept { return kind_; }
  bool isWaiting() const noexcept { return kind_ == Kind::waiting; }
  // The user's answer; none while waiting.
  std::optional<std::string> answer() const {
    return kind_ == Kind::answered ? std::optional<std::string>(answer_) : std::nullopt;
  }

  friend bool operator==(const ToolCallInteractionState&, const ToolCallInteractionState&) = default;

 private:
  ToolCallInteractionState(Kind kind, std::string answer) : kind_(kind), answer_(std::move(answer)) {}

  Kind kind_ = Kind::waiting;
  std::string answer_;  // empty while waiting
};

// JSON form: {"waiting":{}} or {"answered":{"_0":answer}}. Reading ignores other keys and fails
// with the type mismatch "Invalid number of keys found, expected one." unless exactly one of the
// two is present; "waiting" must hold an object (its contents are ignored), "answered" an object
// with the string "_0".
void to_json(nlohmann::json& value, const ToolCallInteractionState& state);
void to_json(nlohmann::ordered_json& value, const ToolCallInteractionState& state);
void from_json(const nlohmann::json& value, ToolCallInteractionState& state);
void from_json(const nlohmann::ordered_json& value, ToolCallInteractionState& state);

// The outcome of one tool call: what the model reads as the tool's output (for a failed call the
// reason), the images the call produced, whether it failed, when it finished and how long it took,
// and whether it still waits for the user. Only `content` must be given:
//   ToolCallResult{.content = "ok"}
// Equal when all seven fields are (images by ImageAttachment equality, `executedAt` exactly).
struct ToolCallResult {
  std::string content;
  std::vector<ImageAttachment> images{};
  bool isError = false;
  platform::foundation::Date executedAt = platform::foundation::Date::now();
  std::optional<double> duration{};  // seconds
  bool awaitingUserResponse = false;
  std::optional<ToolCallInteractionState> interactionState{};

  // The most bytes of `content` a result may carry into the conversation. A tool's result with more
  // is replaced by oversizedContentResult.
  static constexpr std::size_t maximumContentBytes = 1024 * 1024;
  // The error result that stands for a result of `bytes` bytes of content.
  static ToolCallResult oversizedContentResult(std::size_t bytes);

  friend bool operator==(const ToolCallResult&, const ToolCallResult&) = default;
};

// JSON form: an object with the keys in field order, each left out while it holds its default,
// except "content" and "executedAt" (seconds since 2001 as a number), which are always written.
// Reading requires the string "content"; a missing or null key takes its default ("executedAt" the
// time of decoding); a present value of the wrong type fails.
void to_json(nlohmann::json& value, const ToolCallResult& result);
void to_json(nlohmann::ordered_json& value, const ToolCallResult& result);
void from_json(const nlohmann::json& value, ToolCallResult& result);
void from_json(const nlohmann::ordered_json& value, ToolCallResult& result);

}  // namespace kivo::kit_agent_tool
