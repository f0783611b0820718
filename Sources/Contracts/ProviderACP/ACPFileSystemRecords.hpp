#pragma once

// The records of the agent-to-client requests "fs/read_text_file" and "fs/write_text_file". Keys
// are the field names; required keys fail the record when missing; optional ones are written only
// when present; unknown keys are ignored.

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Json/JsonFwd.hpp"
#include "ProviderACP/ACPSessionId.hpp"

namespace kivo::provider_acp {

struct ACPReadTextFileParams {
  ACPSessionId sessionId;
  std::string path;
  std::optional<std::int64_t> line{};   // 1-based first line
  std::optional<std::int64_t> limit{};  // most lines to return
  friend bool operator==(const ACPReadTextFileParams&, const ACPReadTextFileParams&) = default;
};

struct ACPReadTextFileResult {
  std::string content;
  friend bool operator==(const ACPReadTextFileResult&, const ACPReadTextFileResult&) = default;
};

struct ACPWriteTextFileParams {
  ACPSessionId sessionId;
  std::string path;
  std::string content;
  friend bool operator==(const ACPWriteTextFileParams&, const ACPWriteTextFileParams&) = default;
};

void to_json(nlohmann::json& json, const ACPReadTextFileParams& value);
void from_json(const nlohmann::json& json, ACPReadTextFileParams& value);
void to_json(nlohmann::json& json, const ACPReadTextFileResult& value);
void from_json(const nlohmann::json& json, ACPReadTextFileResult& value);
void to_json(nlohmann::json& json, const ACPWriteTextFileParams& value);
void from_json(const nlohmann::json& json, ACPWriteTextFileParams& value);

}  // namespace kivo::provider_acp
