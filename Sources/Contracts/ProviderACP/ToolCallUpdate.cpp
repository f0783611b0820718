/*
 * Converts tool-call reports between their C++ values and JSON, and gives the enums their wire
 * texts. A ToolCallUpdate is written and read key by key; its content and location lists go
 * through the element converters defined here, and its kind and status through the two enum
 * codings. Each enum's texts come from its toString, while the reverse lookups search the header's
 * case arrays.
 */
#include "ProviderACP/ToolCallUpdate.hpp"

#include "ProviderACP/WireCoding.hpp"

namespace kivo::provider_acp {

namespace {

using wire::getOptional;
using wire::Json;
using wire::require;
using wire::setOptional;

// Visitor that fills in one content item. The target must already be a JSON object, which to_json
// sees to before visiting. A variant alternative without an overload here fails to compile at
// std::visit.
struct ContentWriter {
  Json& json;
  void operator()(const ToolCallContent::Content& item) const {
    json["type"] = "content";
    json["content"] = item.content;
  }
  void operator()(const ToolCallContent::Diff& item) const {
    json["type"] = "diff";
    json["path"] = item.path;
    // An absent old text leaves the key out, while an empty one is still written as "".
    setOptional(json, "oldText", item.oldText);
    json["newText"] = item.newText;
  }
  void operator()(const ToolCallContent::Terminal& item) const {
    json["type"] = "terminal";
    json["terminalId"] = item.terminalId;
  }
};

}  // namespace

std::string_view toString(ToolKind kind) noexcept {
  switch (kind) {
    case ToolKind::read:
      return "read";
    case ToolKind::edit:
      return "edit";
    case ToolKind::delete_:
      return "delete";
    case ToolKind::move:
      return "move";
    case ToolKind::search:
      return "search";
    case ToolKind::execute:
      return "execute";
    case ToolKind::think:
      return "think";
    case ToolKind::fetch:
      return "fetch";
    case ToolKind::switchMode:
      return "switch_mode";
    case ToolKind::other:
      return "other";
  }
  // Reached only by a value outside the enumerators. With no default label, compilers can warn
  // when a new case is left out of the switch.
  return "other";
}

// Searches allToolKinds, so a new kind has to be added there as well as to toString; otherwise it
// could be written but not read back.
std::optional<ToolKind> toolKindFromString(std::string_view text) noexcept {
  return wire::caseNamed(allToolKinds, text);
}

std::string_view toString(ToolCallStatus status) noexcept {
  switch (status) {
    case ToolCallStatus::pending:
      return "pending";
    case ToolCallStatus::inProgress:
      return "in_progress";
    case ToolCallStatus::completed:
      return "completed";
    case ToolCallStatus::failed:
      return "failed";
  }
  return "failed";
}

std::optional<ToolCallStatus> toolCallStatusFromString(std::string_view text) noexcept {
  return wire::caseNamed(allToolCallStatuses, text);
}

ToolCallUpdate ToolCallUpdate::cancelled(std::string toolCallId) {
  ToolCallUpdate update{std::move(toolCallId)};
  update.status = ToolCallStatus::failed;
  // The list holds exactly one item. Title, kind, locations and the raw values stay absent, so the
  // JSON has just toolCallId, status and content.
  update.content = std::vector{ToolCallContent::content(ContentBlock::text(std::string(toolCallCancelledText)))};
  return update;
}

// These expansions define the enum converters the header declares; ToolKind::switchMode, for
// instance, travels as "switch_mode".
KIVO_PROVIDER_ACP_ENUM_CODING(ToolKind, toolKindFromString)
KIVO_PROVIDER_ACP_ENUM_CODING(ToolCallStatus, toolCallStatusFromString)

void to_json(Json& json, const ToolCallContent& value) {
  json = Json::object();
  std::visit(ContentWriter{json}, value.value);
}

// The value is assigned only once all keys of its variant have been read, so a missing or mistyped
// key throws and leaves it unchanged.
void from_json(const Json& json, ToolCallContent& value) {
  const auto type = require<std::string>(json, "type");
  if (type == "content") {
    value.value = ToolCallContent::Content{require<ContentBlock>(json, "content")};
  } else if (type == "diff") {
    ToolCallContent::Diff diff;
    diff.path = require<std::string>(json, "path");
    diff.oldText = getOptional<std::string>(json, "oldText");
    diff.newText = require<std::string>(json, "newText");
    value.value = std::move(diff);
  } else if (type == "terminal") {
    value.value = ToolCallContent::Terminal{require<std::string>(json, "terminalId")};
  } else {
    // Never returns, so every normal return has set a variant.
    wire::failUnknownTag("未知 ToolCallContent type：", type);
  }
}

void to_json(Json& json, const ToolCallLocation& value) {
  json = Json::object();
  json["path"] = value.path;
  setOptional(json, "line", value.line);
}

void from_json(const Json& json, ToolCallLocation& value) {
  value.path = require<std::string>(json, "path");
  value.line = getOptional<std::int64_t>(json, "line");
}

void to_json(Json& json, const ToolCallUpdate& value) {
  json = Json::object();
  json["toolCallId"] = value.toolCallId;
  setOptional(json, "title", value.title);
  setOptional(json, "kind", value.kind);
  setOptional(json, "status", value.status);
  setOptional(json, "content", value.content);
  setOptional(json, "locations", value.locations);
  setOptional(json, "rawInput", value.rawInput);
  setOptional(json, "rawOutput", value.rawOutput);
}

void from_json(const Json& json, ToolCallUpdate& value) {
  value.toolCallId = require<std::string>(json, "toolCallId");
  value.title = getOptional<std::string>(json, "title");
  value.kind = getOptional<ToolKind>(json, "kind");
  value.status = getOptional<ToolCallStatus>(json, "status");
  value.content = getOptional<std::vector<ToolCallContent>>(json, "content");
  value.locations = getOptional<std::vector<ToolCallLocation>>(json, "locations");
  // A present null is written as null but comes back as absent, so such a value does not compare
  // equal after a round trip.
  value.rawInput = getOptional<JSONValue>(json, "rawInput");
  value.rawOutput = getOptional<JSONValue>(json, "rawOutput");
}

}  // namespace kivo::provider_acp
