#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/Date.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "Platform/Json/JsonFwd.hpp"
#include "ProviderAgentLoop/AgentLoopState.hpp"

namespace kivo::provider_conversation_state {

// What tool execution of a conversation is doing.
enum class ConversationToolState { idle, executing, suspended, completed };
// Whether a tool call waits for the user's authorization.
enum class ConversationAuthorizationState { none, required };
// What the conversation is doing right now.
enum class ConversationActivity { sending, thinking, executingTool, waitingForUser };

// The raw text of each case is its name; reading matches exactly (letter case included).
std::string_view toString(ConversationToolState state) noexcept;
std::string_view toString(ConversationAuthorizationState state) noexcept;
std::string_view toString(ConversationActivity activity) noexcept;
std::optional<ConversationToolState> conversationToolStateFromString(std::string_view text) noexcept;
std::optional<ConversationAuthorizationState> conversationAuthorizationStateFromString(std::string_view text) noexcept;
std::optional<ConversationActivity> conversationActivityFromString(std::string_view text) noexcept;

// JSON: the raw text; any other text fails to read.
void to_json(nlohmann::json& value, const ConversationToolState& state);
void from_json(const nlohmann::json& value, ConversationToolState& state);
void to_json(nlohmann::json& value, const ConversationAuthorizationState& state);
void from_json(const nlohmann::json& value, ConversationAuthorizationState& state);
void to_json(nlohmann::json& value, const ConversationActivity& activity);
void from_json(const nlohmann::json& value, ConversationActivity& activity);

// The counters of a conversation's tool jobs in its current turn, and the job to show.
struct ConversationJobActivity {
  std::int64_t currentJobCount = 0;
  std::int64_t runningJobCount = 0;
  std::optional<std::string> recentJobDescription;
  std::optional<platform::foundation::Date> recentJobUpdatedAt;

  // Both counts 0, no description, no date.
  static ConversationJobActivity empty() { return {0, 0, std::nullopt, std::nullopt}; }

  // True when the turn has any job; the running count does not take part.
  bool hasJobs() const noexcept { return currentJobCount > 0; }

  friend bool operator==(const ConversationJobActivity&, const ConversationJobActivity&) = default;
};

// JSON: "currentJobCount" and "runningJobCount" always written and required; "recentJobDescription"
// and "recentJobUpdatedAt" (the date's number form) written only when present, and read as absent
// when missing or null. Other members are ignored.
void to_json(nlohmann::json& value, const ConversationJobActivity& activity);
void from_json(const nlohmann::json& value, ConversationJobActivity& activity);

// The live state of one conversation. Stored as given; the state service applies its activity rule
// when it stores one.
struct ConversationStateSnapshot {
  platform::foundation::UUID conversationID;
  std::optional<platform::foundation::UUID> turnID;
  provider_agent_loop::AgentLoopState agentLoopState = provider_agent_loop::AgentLoopState::idle;
  ConversationToolState toolState = ConversationToolState::idle;
  ConversationAuthorizationState authorizationState = ConversationAuthorizationState::none;
  std::optional<ConversationActivity> activity;
  ConversationJobActivity jobActivity;
  std::optional<std::string> lastError;

  // What a conversation without stored state reads as: idle everywhere, no turn, no activity, no
  // jobs, no error.
  static ConversationStateSnapshot idle(platform::foundation::UUID conversationID);

  bool isRunning() const noexcept { return agentLoopState == provider_agent_loop::AgentLoopState::running; }
  bool isBusy() const noexcept {
    return agentLoopState == provider_agent_loop::AgentLoopState::running ||
           agentLoopState == provider_agent_loop::AgentLoopState::suspended;
  }

  friend bool operator==(const ConversationStateSnapshot&, const ConversationStateSnapshot&) = default;
};

// A change of the state service, naming the conversation (not carrying the snapshot).
struct ConversationStateEvent {
  enum class Kind { updated, removed };

  Kind kind = Kind::updated;
  platform::foundation::UUID conversationID;

  static ConversationStateEvent updated(platform::foundation::UUID id) { return {Kind::updated, id}; }
  static ConversationStateEvent removed(platform::foundation::UUID id) { return {Kind::removed, id}; }

  friend bool operator==(const ConversationStateEvent&, const ConversationStateEvent&) = default;
};

}  // namespace kivo::provider_conversation_state
