#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "Platform/Json/JsonFwd.hpp"
#include "ProviderACP/ContentBlock.hpp"
#include "ProviderACP/JSONValue.hpp"

namespace kivo::provider_acp {

// What kind of tool a call uses, for the client's icons and grouping (`delete_` because `delete` is
// a keyword).
enum class ToolKind { read, edit, delete_, move, search, execute, think, fetch, switchMode, other };

inline constexpr std::array<ToolKind, 10> allToolKinds{
    ToolKind::read,    ToolKind::edit,  ToolKind::delete_, ToolKind::move,       ToolKind::search,
    ToolKind::execute, ToolKind::think, ToolKind::fetch,   ToolKind::switchMode, ToolKind::other};

// "read", "edit", "delete", "move", "search", "execute", "think", "fetch", "switch_mode", "other".
std::string_view toString(ToolKind kind) noexcept;
std::optional<ToolKind> toolKindFromString(std::string_view text) noexcept;

// Where a tool call stands. These four are all the protocol knows; clients that validate updates
// drop any other value. A call that ends without a result is reported `failed` with a text saying
// so (ToolCallUpdate::cancelled).
enum class ToolCallStatus { pending, inProgress, completed, failed };

inline constexpr std::array<ToolCallStatus, 4> allToolCallStatuses{ToolCallStatus::pending, ToolCallStatus::inProgress,
                                                                   ToolCallStatus::completed, ToolCallStatus::failed};

// "pending", "in_progress", "completed", "failed".
std::string_view toString(ToolCallStatus status) noexcept;
std::optional<ToolCallStatus> toolCallStatusFromString(std::string_view text) noexcept;

// One item of a call's output. JSON: "type" ("content", "diff", "terminal") beside the variant's
// keys; an unknown type fails with "未知 ToolCallContent type：" followed by the type text.
struct ToolCallContent {
  struct Content {
    ContentBlock content;
    friend bool operator==(const Content&, const Content&) = default;
  };
  struct Diff {
    std::string path;
    std::optional<std::string> oldText{};
    std::string newText;
    friend bool operator==(const Diff&, const Diff&) = default;
  };
  struct Terminal {
    std::string terminalId;
    friend bool operator==(const Terminal&, const Terminal&) = default;
  };

  std::variant<Content, Diff, Terminal> value{Content{}};

  static ToolCallContent content(ContentBlock block) { return {Content{std::move(block)}}; }

  friend bool operator==(const ToolCallContent&, const ToolCallContent&) = default;
};

struct ToolCallLocation {
  std::string path;
  std::optional<std::int64_t> line{};
  friend bool operator==(const ToolCallLocation&, const ToolCallLocation&) = default;
};

// What the client is told about one tool call: the body of the "tool_call" and "tool_call_update"
// session updates and the tool call of a permission request. Only `toolCallId` is required; an
// absent field leaves its key out, an absent list differs from an empty one (written as []).
// Reading takes a null "rawInput" / "rawOutput" as absent; a present null value is written as null.
struct ToolCallUpdate {
  std::string toolCallId;
  std::optional<std::string> title{};
  std::optional<ToolKind> kind{};
  std::optional<ToolCallStatus> status{};
  std::optional<std::vector<ToolCallContent>> content{};
  std::optional<std::vector<ToolCallLocation>> locations{};
  std::optional<JSONValue> rawInput{};
  std::optional<JSONValue> rawOutput{};

  // The final report of a call that ended without a result: `failed`, with one text item saying
  // it was cancelled.
  static ToolCallUpdate cancelled(std::string toolCallId);

  friend bool operator==(const ToolCallUpdate&, const ToolCallUpdate&) = default;
};

// The text of ToolCallUpdate::cancelled.
inline constexpr std::string_view toolCallCancelledText = "Tool call cancelled";

void to_json(nlohmann::json& json, const ToolKind& value);
void from_json(const nlohmann::json& json, ToolKind& value);
void to_json(nlohmann::json& json, const ToolCallStatus& value);
void from_json(const nlohmann::json& json, ToolCallStatus& value);
void to_json(nlohmann::json& json, const ToolCallContent& value);
void from_json(const nlohmann::json& json, ToolCallContent& value);
void to_json(nlohmann::json& json, const ToolCallLocation& value);
void from_json(const nlohmann::json& json, ToolCallLocation& value);
void to_json(nlohmann::json& json, const ToolCallUpdate& value);
void from_json(const nlohmann::json& json, ToolCallUpdate& value);

}  // namespace kivo::provider_acp
