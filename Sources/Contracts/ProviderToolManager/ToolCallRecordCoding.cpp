/*
 * Converts a tool call record to and from JSON, and turns a record back into the result it was
 * made from. Writing and reading are templates over the JSON type, so plain and key-ordered JSON
 * share one body and cannot drift apart. Both bodies must name the same keys: a required key that
 * is written but not read, or the reverse, breaks the round trip.
 */
#include "ProviderToolManager/ToolCallRecordCoding.hpp"

#include "Platform/Json/JsonCoding.hpp"

namespace kivo::provider_tool_manager {

using kit_agent_tool::ToolCallResult;
using platform::foundation::Date;
using platform::foundation::UUID;
using platform::json::getOptional;
using platform::json::require;
using platform::json::setOptional;

ToolCallResult restoredResult(const ToolCallRecord& record) {
  if (record.resultJSON) {
    // A text that does not parse and a JSON value that does not fit the result type both end in
    // the rebuilt result below.
    try {
      return platform::json::parse(*record.resultJSON).get<ToolCallResult>();
    } catch (const std::exception&) {
      // Rebuilt from the record's own fields below.
    }
  }
  // The rebuilt content may be shorter than the original, since rows keep a cut text, and
  // executedAt differs from call to call.
  return ToolCallResult{.content = record.resultContent,
                        .isError = record.resultIsError,
                        .executedAt = Date::now(),
                        .duration = record.duration};
}

namespace {

template <class BasicJson>
void encodeJson(BasicJson& value, const ToolCallRecord& record) {
  value = BasicJson::object();
  value["id"] = record.id;
  setOptional(value, "toolCallID", record.toolCallID);
  value["toolName"] = record.toolName;
  value["toolDisplayName"] = record.toolDisplayName;
  setOptional(value, "turnID", record.turnID);
  value["conversationID"] = record.conversationID;
  value["createdAt"] = record.createdAt;
  value["startedAt"] = record.startedAt;
  setOptional(value, "completedAt", record.completedAt);
  setOptional(value, "duration", record.duration);
  value["argumentsJSON"] = record.argumentsJSON;
  value["resultContent"] = record.resultContent;
  setOptional(value, "resultJSON", record.resultJSON);
  value["resultIsError"] = record.resultIsError;
  value["riskLevel"] = record.riskLevel;
}

template <class BasicJson>
void decodeJson(const BasicJson& value, ToolCallRecord& record) {
  // Filled on the side and moved over at the end, so a missing key or a wrong type throws while
  // the caller's record is still untouched.
  ToolCallRecord read;
  read.id = require<std::string>(value, "id");
  read.toolCallID = getOptional<std::string>(value, "toolCallID");
  read.toolName = require<std::string>(value, "toolName");
  read.toolDisplayName = require<std::string>(value, "toolDisplayName");
  read.turnID = getOptional<UUID>(value, "turnID");
  read.conversationID = require<UUID>(value, "conversationID");
  read.createdAt = require<Date>(value, "createdAt");
  read.startedAt = require<Date>(value, "startedAt");
  read.completedAt = getOptional<Date>(value, "completedAt");
  read.duration = platform::json::optionalNumber(value, "duration");
  read.argumentsJSON = require<std::string>(value, "argumentsJSON");
  read.resultContent = require<std::string>(value, "resultContent");
  read.resultJSON = getOptional<std::string>(value, "resultJSON");
  read.resultIsError = require<bool>(value, "resultIsError");
  read.riskLevel = require<std::string>(value, "riskLevel");
  record = std::move(read);
}

}  // namespace

KIVO_JSON_CODING(ToolCallRecord)

}  // namespace kivo::provider_tool_manager
