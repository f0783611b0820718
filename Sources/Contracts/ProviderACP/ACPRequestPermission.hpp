#pragma once

// The records of "session/request_permission": the params the agent sends (the session, the tool
// call the decision is about, the options offered) and the result the client returns (the option
// the user selected, or that the request was cancelled). Every key is required; unknown keys are
// ignored.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Json/JsonFwd.hpp"
#include "ProviderACP/ACPSessionId.hpp"
#include "ProviderACP/ToolCallUpdate.hpp"

namespace kivo::provider_acp {

enum class ACPPermissionOptionKind { allowOnce, allowAlways, rejectOnce, rejectAlways };

inline constexpr std::array<ACPPermissionOptionKind, 4> allPermissionOptionKinds{
    ACPPermissionOptionKind::allowOnce, ACPPermissionOptionKind::allowAlways, ACPPermissionOptionKind::rejectOnce,
    ACPPermissionOptionKind::rejectAlways};

// "allow_once", "allow_always", "reject_once", "reject_always".
std::string_view toString(ACPPermissionOptionKind kind) noexcept;
std::optional<ACPPermissionOptionKind> permissionOptionKindFromString(std::string_view text) noexcept;

struct ACPPermissionOption {
  std::string optionId;  // what the client answers with
  std::string name;      // the label the user sees
  ACPPermissionOptionKind kind = ACPPermissionOptionKind::allowOnce;
  friend bool operator==(const ACPPermissionOption&, const ACPPermissionOption&) = default;
};

struct ACPRequestPermissionParams {
  ACPSessionId sessionId;
  ToolCallUpdate toolCall;
  std::vector<ACPPermissionOption> options{};  // in the order offered; may be empty
  friend bool operator==(const ACPRequestPermissionParams&, const ACPRequestPermissionParams&) = default;
};

// The user's decision. JSON: {"outcome": "selected", "optionId": id} or {"outcome": "cancelled"}.
// Reading compares "cancelled" first (ignoring any "optionId"), then "selected" (requiring
// "optionId"); any other text fails with "未知 permission outcome：" followed by it.
class ACPRequestPermissionOutcome {
 public:
  enum class Kind { selected, cancelled };

  ACPRequestPermissionOutcome() = default;  // cancelled
  static ACPRequestPermissionOutcome selected(std::string optionId) {
    return ACPRequestPermissionOutcome(Kind::selected, std::move(optionId));
  }
  static ACPRequestPermissionOutcome cancelled() { return {}; }

  Kind kind() const noexcept { return kind_; }
  bool isCancelled() const noexcept { return kind_ == Kind::cancelled; }
  // The selected option's id; none when cancelled.
  std::optional<std::string> optionId() const {
    return kind_ == Kind::selected ? std::optional<std::string>(optionId_) : std::nullopt;
  }

  friend bool operator==(const ACPRequestPermissionOutcome&, const ACPRequestPermissionOutcome&) = default;

 private:
  ACPRequestPermissionOutcome(Kind kind, std::string optionId) : kind_(kind), optionId_(std::move(optionId)) {}

  Kind kind_ = Kind::cancelled;
  std::string optionId_;  // empty when cancelled
};

// JSON: {"outcome": outcome object}.
struct ACPRequestPermissionResult {
  ACPRequestPermissionOutcome outcome;
  friend bool operator==(const ACPRequestPermissionResult&, const ACPRequestPermissionResult&) = default;
};

void to_json(nlohmann::json& json, const ACPPermissionOptionKind& value);
void from_json(const nlohmann::json& json, ACPPermissionOptionKind& value);
void to_json(nlohmann::json& json, const ACPPermissionOption& value);
void from_json(const nlohmann::json& json, ACPPermissionOption& value);
void to_json(nlohmann::json& json, const ACPRequestPermissionParams& value);
void from_json(const nlohmann::json& json, ACPRequestPermissionParams& value);
void to_json(nlohmann::json& json, const ACPRequestPermissionOutcome& value);
void from_json(const nlohmann::json& json, ACPRequestPermissionOutcome& value);
void to_json(nlohmann::json& json, const ACPRequestPermissionResult& value);
void from_json(const nlohmann::json& json, ACPRequestPermissionResult& value);

}  // namespace kivo::provider_acp
