/*
 * Codes the file read and write records field by field, each writer replacing whatever its target
 * held and each reader filling a record in place. A reader that throws on a required key leaves
 * the fields before it already overwritten, so a record is usable only after a normal return.
 */
#include "ProviderACP/ACPFileSystemRecords.hpp"

#include "ProviderACP/WireCoding.hpp"

namespace kivo::provider_acp {

using wire::getOptional;
using wire::Json;
using wire::require;
using wire::setOptional;

void to_json(Json& json, const ACPReadTextFileParams& value) {
  json = Json::object();
  json["sessionId"] = value.sessionId;
  json["path"] = value.path;
  // An unset line or limit leaves no key at all, so after a round trip it still differs from 0.
  setOptional(json, "line", value.line);
  setOptional(json, "limit", value.limit);
}

void from_json(const Json& json, ACPReadTextFileParams& value) {
  value.sessionId = require<ACPSessionId>(json, "sessionId");
  value.path = require<std::string>(json, "path");
  value.line = getOptional<std::int64_t>(json, "line");
  value.limit = getOptional<std::int64_t>(json, "limit");
}

void to_json(Json& json, const ACPReadTextFileResult& value) {
  json = Json::object();
  json["content"] = value.content;
}

void from_json(const Json& json, ACPReadTextFileResult& value) {
  value.content = require<std::string>(json, "content");
}

void to_json(Json& json, const ACPWriteTextFileParams& value) {
  json = Json::object();
  json["sessionId"] = value.sessionId;
  json["path"] = value.path;
  json["content"] = value.content;
}

void from_json(const Json& json, ACPWriteTextFileParams& value) {
  value.sessionId = require<ACPSessionId>(json, "sessionId");
  value.path = require<std::string>(json, "path");
  value.content = require<std::string>(json, "content");
}

}  // namespace kivo::provider_acp
