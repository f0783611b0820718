/*
 * Writes jobs, their progress reports and their storable records as JSON objects and reads them
 * back. Each of the three has one encoding and one decoding template, which serve both the sorted
 * and the insertion-ordered JSON type; the macros at the end tie them to the functions declared in
 * the header. Statuses and streams have no template and go through their raw texts instead. Nested
 * values, such as the progress inside a job, pass through the same set of conversions.
 */
#include "ProviderToolManager/ToolJobCoding.hpp"

#include "KitAgentTool/ToolCall.hpp"
#include "KitAgentTool/ToolCallResult.hpp"
#include "Platform/Json/JsonCoding.hpp"

namespace kivo::provider_tool_manager {

using kit_agent_tool::ToolCall;
using platform::foundation::Date;
using platform::foundation::UUID;
using platform::json::getOptional;
using platform::json::require;
using platform::json::setOptional;

namespace {

// Starts from a fresh object, so nothing the value held before survives. In the ordered JSON type
// the order of the assignments is the order of the keys.
template <class BasicJson>
void encodeJson(BasicJson& value, const ToolJobProgress& progress) {
  value = BasicJson::object();
  value["message"] = progress.message;
  setOptional(value, "completed", progress.completed);
  setOptional(value, "total", progress.total);
  setOptional(value, "fraction", progress.fraction);
}

template <class BasicJson>
void decodeJson(const BasicJson& value, ToolJobProgress& progress) {
  // Everything is read into a local first. A missing or ill-typed key throws before the target is
  // touched, so the caller's object keeps its old contents when reading fails.
  ToolJobProgress read;
  read.message = require<std::string>(value, "message");
  read.completed = getOptional<std::int64_t>(value, "completed");
  read.total = getOptional<std::int64_t>(value, "total");
  read.fraction = platform::json::optionalNumber(value, "fraction");
  progress = std::move(read);
}

// The order of the assignments has to follow the field order of the struct, because the ordered
// form promises keys in declaration order.
template <class BasicJson>
void encodeJson(BasicJson& value, const ToolJob& job) {
  value = BasicJson::object();
  value["id"] = job.id;
  value["conversationID"] = job.conversationID;
  setOptional(value, "turnID", job.turnID);
  value["toolCall"] = job.toolCall;
  value["status"] = job.status;
  value["createdAt"] = job.createdAt;
  setOptional(value, "startedAt", job.startedAt);
  value["updatedAt"] = job.updatedAt;
  setOptional(value, "completedAt", job.completedAt);
  value["latestOutput"] = job.latestOutput;
  setOptional(value, "latestProgress", job.latestProgress);
  value["outputByteCount"] = job.outputByteCount;
  setOptional(value, "exitCode", job.exitCode);
  setOptional(value, "errorMessage", job.errorMessage);
}

template <class BasicJson>
void decodeJson(const BasicJson& value, ToolJob& job) {
  ToolJob read;
  // Read ahead of the other keys because the id on the next line may have to come from it.
  read.toolCall = require<ToolCall>(value, "toolCall");
  // With no "id" key and a call whose id is "c1", the job's id becomes "c1". An id that is present
  // but empty is kept as it is, since only an absent value falls back.
  read.id = getOptional<std::string>(value, "id").value_or(read.toolCall.id);
  read.conversationID = require<UUID>(value, "conversationID");
  read.turnID = getOptional<UUID>(value, "turnID");
  read.status = require<ToolJobStatus>(value, "status");
  read.createdAt = require<Date>(value, "createdAt");
  read.startedAt = getOptional<Date>(value, "startedAt");
  read.updatedAt = require<Date>(value, "updatedAt");
  read.completedAt = getOptional<Date>(value, "completedAt");
  read.latestOutput = require<std::string>(value, "latestOutput");
  read.latestProgress = getOptional<ToolJobProgress>(value, "latestProgress");
  read.outputByteCount = require<std::int64_t>(value, "outputByteCount");
  read.exitCode = getOptional<std::int32_t>(value, "exitCode");
  read.errorMessage = getOptional<std::string>(value, "errorMessage");
  job = std::move(read);
}

// The record carries the arguments as text and not as a nested call, so a reader gets back exactly
// the characters that were hashed.
template <class BasicJson>
void encodeJson(BasicJson& value, const ToolJobRecord& record) {
  value = BasicJson::object();
  value["id"] = record.id;
  setOptional(value, "toolCallID", record.toolCallID);
  value["conversationID"] = record.conversationID;
  setOptional(value, "turnID", record.turnID);
  value["toolName"] = record.toolName;
  value["argumentsJSON"] = record.argumentsJSON;
  value["argumentsHash"] = record.argumentsHash;
  value["status"] = record.status;
  value["createdAt"] = record.createdAt;
  setOptional(value, "startedAt", record.startedAt);
  value["updatedAt"] = record.updatedAt;
  value["latestOutput"] = record.latestOutput;
  value["outputByteCount"] = record.outputByteCount;
  setOptional(value, "processID", record.processID);
  value["cancelRequested"] = record.cancelRequested;
  setOptional(value, "completedAt", record.completedAt);
  setOptional(value, "result", record.result);
  setOptional(value, "errorMessage", record.errorMessage);
}

template <class BasicJson>
void decodeJson(const BasicJson& value, ToolJobRecord& record) {
  ToolJobRecord read;
  // Required, unlike the id of a job: a record holds no call from which one could be taken. A
  // missing "toolCallID" simply stays absent here.
  read.id = require<std::string>(value, "id");
  read.toolCallID = getOptional<std::string>(value, "toolCallID");
  read.conversationID = require<UUID>(value, "conversationID");
  read.turnID = getOptional<UUID>(value, "turnID");
  read.toolName = require<std::string>(value, "toolName");
  read.argumentsJSON = require<std::string>(value, "argumentsJSON");
  // Taken as written and neither computed again nor compared with the arguments, so whoever
  // produces the record has to keep the two in step.
  read.argumentsHash = require<std::string>(value, "argumentsHash");
  read.status = require<ToolJobStatus>(value, "status");
  read.createdAt = require<Date>(value, "createdAt");
  read.startedAt = getOptional<Date>(value, "startedAt");
  read.updatedAt = require<Date>(value, "updatedAt");
  read.latestOutput = require<std::string>(value, "latestOutput");
  read.outputByteCount = require<std::int64_t>(value, "outputByteCount");
  read.processID = getOptional<std::int32_t>(value, "processID");
  read.cancelRequested = require<bool>(value, "cancelRequested");
  read.completedAt = getOptional<Date>(value, "completedAt");
  read.result = getOptional<kit_agent_tool::ToolCallResult>(value, "result");
  read.errorMessage = getOptional<std::string>(value, "errorMessage");
  record = std::move(read);
}

}  // namespace

// The templates above have internal linkage, so the functions the header declares for other files
// have to be defined here, after the templates. The two enums name their parsing function, which
// is where an unknown text is detected.
KIVO_JSON_CODING(ToolJobRecord)
KIVO_JSON_RAW_VALUE_CODING(ToolJobStatus, toolJobStatusFromString)
KIVO_JSON_RAW_VALUE_CODING(ToolOutputStream, toolOutputStreamFromString)
KIVO_JSON_CODING(ToolJobProgress)
KIVO_JSON_CODING(ToolJob)

}  // namespace kivo::provider_tool_manager
