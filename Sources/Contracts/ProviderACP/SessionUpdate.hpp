#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "Platform/Json/JsonFwd.hpp"
#include "ProviderACP/ContentBlock.hpp"
#include "ProviderACP/ToolCallUpdate.hpp"

namespace kivo::provider_acp {

enum class PlanEntryPriority { high, medium, low };
enum class PlanEntryStatus { pending, inProgress, completed };

inline constexpr std::array<PlanEntryPriority, 3> allPlanEntryPriorities{
    PlanEntryPriority::high, PlanEntryPriority::medium, PlanEntryPriority::low};
inline constexpr std::array<PlanEntryStatus, 3> allPlanEntryStatuses{
    PlanEntryStatus::pending, PlanEntryStatus::inProgress, PlanEntryStatus::completed};

// "high", "medium", "low" / "pending", "in_progress", "completed".
std::string_view toString(PlanEntryPriority priority) noexcept;
std::optional<PlanEntryPriority> planEntryPriorityFromString(std::string_view text) noexcept;
std::string_view toString(PlanEntryStatus status) noexcept;
std::optional<PlanEntryStatus> planEntryStatusFromString(std::string_view text) noexcept;

// One step of the agent's plan; all three keys are required.
struct PlanEntry {
  std::string content;
  PlanEntryPriority priority = PlanEntryPriority::medium;
  PlanEntryStatus status = PlanEntryStatus::pending;
  friend bool operator==(const PlanEntry&, const PlanEntry&) = default;
};

// What a command's input asks for.
struct SlashCommandInput {
  std::string hint;
  friend bool operator==(const SlashCommandInput&, const SlashCommandInput&) = default;
};

// One command the agent offers to the client. In the protocol's shape: keys "name" and
// "description" (both required) and "input" ({"hint": text}, optional).
struct SlashCommand {
  std::string name;
  std::string description;
  std::optional<SlashCommandInput> input{};
  friend bool operator==(const SlashCommand&, const SlashCommand&) = default;
};

// One report of what happens in a session: the "update" of a "session/update" notification. The
// variant's wire text travels under "sessionUpdate", its payload's keys beside it in the same
// object:
//
//   plan                 "plan"                       "entries": [plan entry]
//   agentMessageChunk    "agent_message_chunk"        "content": content block
//   userMessageChunk     "user_message_chunk"         "content": content block
//   thoughtMessageChunk  "agent_thought_chunk"        "content": content block
//   toolCall             "tool_call"                  the tool call's fields, flat
//   toolCallUpdate       "tool_call_update"           the tool call's fields, flat
//   availableCommands    "available_commands_update"  "availableCommands": [command]
//   currentModeUpdate    "current_mode_update"        "currentModeId": text
//
// These are the protocol's published names and keys: clients validate updates and drop any
// other form. A "tool_call" always carries a "title" (the protocol requires one; an absent title
// is written as ""). Reading an unknown "sessionUpdate" fails with "未知 sessionUpdate 类型："
// followed by the received text; errors of nested records pass through.
class SessionUpdate {
 public:
  enum class Kind {
    plan,
    agentMessageChunk,
    userMessageChunk,
    thoughtMessageChunk,
    toolCall,
    toolCallUpdate,
    availableCommands,
    currentModeUpdate
  };

  // A text message chunk with no annotations.
  SessionUpdate() : SessionUpdate(Kind::agentMessageChunk, ContentBlock{}) {}

  static SessionUpdate plan(std::vector<PlanEntry> entries) { return {Kind::plan, std::move(entries)}; }
  static SessionUpdate agentMessageChunk(ContentBlock content) { return {Kind::agentMessageChunk, std::move(content)}; }
  static SessionUpdate userMessageChunk(ContentBlock content) { return {Kind::userMessageChunk, std::move(content)}; }
  static SessionUpdate thoughtMessageChunk(ContentBlock content) {
    return {Kind::thoughtMessageChunk, std::move(content)};
  }
  static SessionUpdate toolCall(ToolCallUpdate update) { return {Kind::toolCall, std::move(update)}; }
  static SessionUpdate toolCallUpdate(ToolCallUpdate update) { return {Kind::toolCallUpdate, std::move(update)}; }
  static SessionUpdate availableCommands(std::vector<SlashCommand> commands) {
    return {Kind::availableCommands, std::move(commands)};
  }
  static SessionUpdate currentModeUpdate(std::string modeId) { return {Kind::currentModeUpdate, std::move(modeId)}; }

  Kind kind() const noexcept { return kind_; }

  // The payload of the matching variants; null for the others.
  const std::vector<PlanEntry>* entries() const noexcept { return std::get_if<std::vector<PlanEntry>>(&payload_); }
  const ContentBlock* content() const noexcept { return std::get_if<ContentBlock>(&payload_); }
  const ToolCallUpdate* toolCallPayload() const noexcept { return std::get_if<ToolCallUpdate>(&payload_); }
  const std::vector<SlashCommand>* commands() const noexcept {
    return std::get_if<std::vector<SlashCommand>>(&payload_);
  }
  const std::string* modeId() const noexcept { return std::get_if<std::string>(&payload_); }

  friend bool operator==(const SessionUpdate&, const SessionUpdate&) = default;

 private:
  using Payload =
      std::variant<std::vector<PlanEntry>, ContentBlock, ToolCallUpdate, std::vector<SlashCommand>, std::string>;
  SessionUpdate(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

  Kind kind_;
  Payload payload_;
};

// The wire text of a variant ("agent_message_chunk", ...).
std::string_view toString(SessionUpdate::Kind kind) noexcept;

void to_json(nlohmann::json& json, const PlanEntryPriority& value);
void from_json(const nlohmann::json& json, PlanEntryPriority& value);
void to_json(nlohmann::json& json, const PlanEntryStatus& value);
void from_json(const nlohmann::json& json, PlanEntryStatus& value);
void to_json(nlohmann::json& json, const PlanEntry& value);
void from_json(const nlohmann::json& json, PlanEntry& value);
void to_json(nlohmann::json& json, const SlashCommandInput& value);
void from_json(const nlohmann::json& json, SlashCommandInput& value);
void to_json(nlohmann::json& json, const SlashCommand& value);
void from_json(const nlohmann::json& json, SlashCommand& value);
void to_json(nlohmann::json& json, const SessionUpdate& value);
void from_json(const nlohmann::json& json, SessionUpdate& value);

}  // namespace kivo::provider_acp
