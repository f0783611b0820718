/*
 * Converts the conversation state enums and the job counters to and from text and JSON, and builds
 * the snapshot of a conversation without stored state. One table per enum pairs its cases with
 * their raw texts, and small templates search that table in either direction, so writing and
 * reading share one source. The public functions merely pick the table. JSON reading goes through
 * decodeRaw, which throws on an unknown text where the FromString functions return nothing.
 */
#include "ProviderConversationState/ConversationStateRecords.hpp"

#include <array>
#include <string>
#include <utility>

#include "Platform/Json/FoundationCoding.hpp"
#include "Platform/Json/Json.hpp"

namespace kivo::provider_conversation_state {

namespace {

// A new case needs a row here and a larger array size; without the row it is written as the first
// row's text. The views point at string literals, so the results of toString stay valid for the
// whole run.
constexpr std::array<std::pair<ConversationToolState, std::string_view>, 4> toolStateTexts{{
    {ConversationToolState::idle, "idle"},
    {ConversationToolState::executing, "executing"},
    {ConversationToolState::suspended, "suspended"},
    {ConversationToolState::completed, "completed"},
}};

constexpr std::array<std::pair<ConversationAuthorizationState, std::string_view>, 2> authorizationTexts{{
    {ConversationAuthorizationState::none, "none"},
    {ConversationAuthorizationState::required, "required"},
}};

constexpr std::array<std::pair<ConversationActivity, std::string_view>, 4> activityTexts{{
    {ConversationActivity::sending, "sending"},
    {ConversationActivity::thinking, "thinking"},
    {ConversationActivity::executingTool, "executingTool"},
    {ConversationActivity::waitingForUser, "waitingForUser"},
}};

// Searches row by row. A value that matches no row, such as one cast from an out-of-range number,
// yields the first row's text: "idle", "none" or "sending". The table therefore needs at least one
// row.
template <class Enum, std::size_t N>
std::string_view textOf(const std::array<std::pair<Enum, std::string_view>, N>& table, Enum value) noexcept {
  for (const auto& [candidate, text] : table) {
    if (candidate == value) return text;
  }
  return table.front().second;
}

// Compares exactly, so "executingTool" gives its case while "executingtool" gives nothing.
template <class Enum, std::size_t N>
std::optional<Enum> valueOf(const std::array<std::pair<Enum, std::string_view>, N>& table,
                            std::string_view text) noexcept {
  for (const auto& [value, candidate] : table) {
    if (candidate == text) return value;
  }
  return std::nullopt;
}

// Returns only after a match, so a from_json that throws here leaves its target unchanged. The
// last parameter serves the message alone: "paused" read as a tool state fails with: unknown tool
// state "paused".
template <class Enum, std::size_t N>
Enum decodeRaw(const std::array<std::pair<Enum, std::string_view>, N>& table, const nlohmann::json& value,
               std::string_view what) {
  auto text = platform::json::decode<std::string>(value);
  auto parsed = valueOf(table, text);
  if (!parsed) {
    throw platform::json::JsonError(platform::json::JsonError::Kind::invalidValue,
                                    "unknown " + std::string(what) + " \"" + text + "\"");
  }
  return *parsed;
}

}  // namespace

std::string_view toString(ConversationToolState state) noexcept { return textOf(toolStateTexts, state); }
std::string_view toString(ConversationAuthorizationState state) noexcept { return textOf(authorizationTexts, state); }
std::string_view toString(ConversationActivity activity) noexcept { return textOf(activityTexts, activity); }

std::optional<ConversationToolState> conversationToolStateFromString(std::string_view text) noexcept {
  return valueOf(toolStateTexts, text);
}
std::optional<ConversationAuthorizationState> conversationAuthorizationStateFromString(std::string_view text) noexcept {
  return valueOf(authorizationTexts, text);
}
std::optional<ConversationActivity> conversationActivityFromString(std::string_view text) noexcept {
  return valueOf(activityTexts, text);
}

void to_json(nlohmann::json& value, const ConversationToolState& state) { value = std::string(toString(state)); }
void from_json(const nlohmann::json& value, ConversationToolState& state) {
  state = decodeRaw(toolStateTexts, value, "tool state");
}
void to_json(nlohmann::json& value, const ConversationAuthorizationState& state) {
  value = std::string(toString(state));
}
void from_json(const nlohmann::json& value, ConversationAuthorizationState& state) {
  state = decodeRaw(authorizationTexts, value, "authorization state");
}
void to_json(nlohmann::json& value, const ConversationActivity& activity) { value = std::string(toString(activity)); }
void from_json(const nlohmann::json& value, ConversationActivity& activity) {
  activity = decodeRaw(activityTexts, value, "activity");
}

// Starts from a fresh object, so an optional member that value held before does not survive when
// the new one is absent.
void to_json(nlohmann::json& value, const ConversationJobActivity& activity) {
  value = nlohmann::json::object();
  value["currentJobCount"] = activity.currentJobCount;
  value["runningJobCount"] = activity.runningJobCount;
  platform::json::setOptional(value, "recentJobDescription", activity.recentJobDescription);
  platform::json::setOptional(value, "recentJobUpdatedAt", activity.recentJobUpdatedAt);
}

// Fields are assigned one after another: if a later one fails to read, the earlier ones already
// hold their new values.
void from_json(const nlohmann::json& value, ConversationJobActivity& activity) {
  activity.currentJobCount = platform::json::require<std::int64_t>(value, "currentJobCount");
  activity.runningJobCount = platform::json::require<std::int64_t>(value, "runningJobCount");
  activity.recentJobDescription = platform::json::getOptional<std::string>(value, "recentJobDescription");
  activity.recentJobUpdatedAt = platform::json::getOptional<platform::foundation::Date>(value, "recentJobUpdatedAt");
}

// The values are matched to the fields by position, so this list must follow the declaration order
// of the struct.
ConversationStateSnapshot ConversationStateSnapshot::idle(platform::foundation::UUID conversationID) {
  return ConversationStateSnapshot{conversationID,
                                   std::nullopt,
                                   provider_agent_loop::AgentLoopState::idle,
                                   ConversationToolState::idle,
                                   ConversationAuthorizationState::none,
                                   std::nullopt,
                                   ConversationJobActivity::empty(),
                                   std::nullopt};
}

}  // namespace kivo::provider_conversation_state
