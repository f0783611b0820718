/*
 * Converts session updates, and the plan entries and slash commands inside them, to and from JSON.
 * Writing starts from the update's kind, which picks both the tag under "sessionUpdate" and the
 * payload keys set beside it. Reading goes the other way: the tag is matched against a list of
 * kinds, then the matching payload is parsed and handed to the factory for that kind. Nested
 * records are converted by their own overloads, so a failure inside one of them ends the whole
 * read.
 */
#include "ProviderACP/SessionUpdate.hpp"

#include "ProviderACP/WireCoding.hpp"

namespace kivo::provider_acp {

namespace {

using wire::getOptional;
using wire::Json;
using wire::require;
using wire::setOptional;

// The kinds that from_json can recognise: the tag is looked up in this list alone. A new kind
// needs an entry here as well as a case in each switch below, or it could be written but not read
// back.
constexpr std::array<SessionUpdate::Kind, 8> allKinds{
    SessionUpdate::Kind::plan,
    SessionUpdate::Kind::agentMessageChunk,
    SessionUpdate::Kind::userMessageChunk,
    SessionUpdate::Kind::thoughtMessageChunk,
    SessionUpdate::Kind::toolCall,
    SessionUpdate::Kind::toolCallUpdate,
    SessionUpdate::Kind::availableCommands,
    SessionUpdate::Kind::currentModeUpdate,
};

// The tool call's fields go into the update object itself, beside "sessionUpdate".
void writeToolCall(Json& json, const ToolCallUpdate& update, bool requiresTitle) {
  // Converted into a separate object first, because converting straight into `json` could replace
  // it and lose the "sessionUpdate" tag already set.
  const Json fields = update;
  for (const auto& [key, value] : fields.items()) json[key] = value;
  // Comes after the copy so that the fallback has the last word. A toolCall without a title gets
  // "title": "", while a toolCallUpdate without one gets no fallback, so an absent title is not
  // turned into an empty one.
  if (requiresTitle && !update.title) json["title"] = "";
}

}  // namespace

std::string_view toString(PlanEntryPriority priority) noexcept {
  switch (priority) {
    case PlanEntryPriority::high:
      return "high";
    case PlanEntryPriority::medium:
      return "medium";
    case PlanEntryPriority::low:
      return "low";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so compilers can
  // warn when a new enumerator lacks a case.
  return "medium";
}

std::optional<PlanEntryPriority> planEntryPriorityFromString(std::string_view text) noexcept {
  return wire::caseNamed(allPlanEntryPriorities, text);
}

std::string_view toString(PlanEntryStatus status) noexcept {
  switch (status) {
    case PlanEntryStatus::pending:
      return "pending";
    case PlanEntryStatus::inProgress:
      return "in_progress";
    case PlanEntryStatus::completed:
      return "completed";
  }
  return "pending";
}

std::optional<PlanEntryStatus> planEntryStatusFromString(std::string_view text) noexcept {
  return wire::caseNamed(allPlanEntryStatuses, text);
}

std::string_view toString(SessionUpdate::Kind kind) noexcept {
  switch (kind) {
    case SessionUpdate::Kind::plan:
      return "plan";
    case SessionUpdate::Kind::agentMessageChunk:
      return "agent_message_chunk";
    case SessionUpdate::Kind::userMessageChunk:
      return "user_message_chunk";
    case SessionUpdate::Kind::thoughtMessageChunk:
      // The wire text does not follow the enumerator's name here, so it can't be derived from it.
      return "agent_thought_chunk";
    case SessionUpdate::Kind::toolCall:
      return "tool_call";
    case SessionUpdate::Kind::toolCallUpdate:
      return "tool_call_update";
    case SessionUpdate::Kind::availableCommands:
      return "available_commands_update";
    case SessionUpdate::Kind::currentModeUpdate:
      return "current_mode_update";
  }
  return "agent_message_chunk";
}

// These need both directions of the text conversion above, and PlanEntry's conversions below rely
// on them for "priority" and "status".
KIVO_PROVIDER_ACP_ENUM_CODING(PlanEntryPriority, planEntryPriorityFromString)
KIVO_PROVIDER_ACP_ENUM_CODING(PlanEntryStatus, planEntryStatusFromString)

void to_json(Json& json, const PlanEntry& value) {
  json = Json::object();
  json["content"] = value.content;
  json["priority"] = value.priority;
  json["status"] = value.status;
}

// Fields are assigned one by one, so when a later key fails, `value` keeps the earlier ones
// already read.
void from_json(const Json& json, PlanEntry& value) {
  value.content = require<std::string>(json, "content");
  value.priority = require<PlanEntryPriority>(json, "priority");
  value.status = require<PlanEntryStatus>(json, "status");
}

void to_json(Json& json, const SlashCommandInput& value) {
  json = Json::object();
  json["hint"] = value.hint;
}

void from_json(const Json& json, SlashCommandInput& value) { value.hint = require<std::string>(json, "hint"); }

void to_json(Json& json, const SlashCommand& value) {
  json = Json::object();
  json["name"] = value.name;
  json["description"] = value.description;
  setOptional(json, "input", value.input);
}

void from_json(const Json& json, SlashCommand& value) {
  value.name = require<std::string>(json, "name");
  value.description = require<std::string>(json, "description");
  // Assigned whether or not the key is there, so a reused `value` does not keep an earlier
  // command's input.
  value.input = getOptional<SlashCommandInput>(json, "input");
}

void to_json(Json& json, const SessionUpdate& value) {
  json = Json::object();
  json["sessionUpdate"] = toString(value.kind());
  switch (value.kind()) {
    case SessionUpdate::Kind::plan:
      // The accessors return null for a kind with another payload. Dereferencing is sound here
      // because the factories, the only way to set a kind, always pair it with its own payload
      // type.
      json["entries"] = *value.entries();
      break;
    case SessionUpdate::Kind::agentMessageChunk:
    case SessionUpdate::Kind::userMessageChunk:
    case SessionUpdate::Kind::thoughtMessageChunk:
      // The three chunk kinds share one payload type and key; only the tag tells them apart.
      json["content"] = *value.content();
      break;
    case SessionUpdate::Kind::toolCall:
    case SessionUpdate::Kind::toolCallUpdate:
      writeToolCall(json, *value.toolCallPayload(), value.kind() == SessionUpdate::Kind::toolCall);
      break;
    case SessionUpdate::Kind::availableCommands:
      json["availableCommands"] = *value.commands();
      break;
    case SessionUpdate::Kind::currentModeUpdate:
      json["currentModeId"] = *value.modeId();
      break;
  }
}

void from_json(const Json& json, SessionUpdate& value) {
  const auto tag = require<std::string>(json, "sessionUpdate");
  const auto kind = wire::caseNamed(allKinds, tag);
  // Must not return: `*kind` is read right after it.
  if (!kind) wire::failUnknownTag("未知 sessionUpdate 类型：", tag);
  switch (*kind) {
    case SessionUpdate::Kind::plan:
      // The payload is parsed before the assignment, so a failed read leaves `value` as it was.
      value = SessionUpdate::plan(require<std::vector<PlanEntry>>(json, "entries"));
      break;
    case SessionUpdate::Kind::agentMessageChunk:
      value = SessionUpdate::agentMessageChunk(require<ContentBlock>(json, "content"));
      break;
    case SessionUpdate::Kind::userMessageChunk:
      value = SessionUpdate::userMessageChunk(require<ContentBlock>(json, "content"));
      break;
    case SessionUpdate::Kind::thoughtMessageChunk:
      value = SessionUpdate::thoughtMessageChunk(require<ContentBlock>(json, "content"));
      break;
    case SessionUpdate::Kind::toolCall:
      // Parsed from the whole object, since the tool call's fields lie flat beside the tag.
      value = SessionUpdate::toolCall(json.get<ToolCallUpdate>());
      break;
    case SessionUpdate::Kind::toolCallUpdate:
      value = SessionUpdate::toolCallUpdate(json.get<ToolCallUpdate>());
      break;
    case SessionUpdate::Kind::availableCommands:
      value = SessionUpdate::availableCommands(require<std::vector<SlashCommand>>(json, "availableCommands"));
      break;
    case SessionUpdate::Kind::currentModeUpdate:
      value = SessionUpdate::currentModeUpdate(require<std::string>(json, "currentModeId"));
      break;
  }
}

}  // namespace kivo::provider_acp
