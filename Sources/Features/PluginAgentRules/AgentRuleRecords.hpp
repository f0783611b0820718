#pragma once

// A project's rule documents as the rules service hands them out: with their text (AgentRule) or
// without it (AgentRuleMetadata). Everything is derived from the file's name, text, size and dates.

#include <cstdint>
#include <filesystem>
#include <string>

#include "Platform/Foundation/Date.hpp"
#include "Platform/Json/JsonFwd.hpp"

namespace kivo::plugin_agent_rules {

using platform::foundation::Date;

struct AgentRule {
  std::string id;  // the file name without its extension
  std::string filename;
  std::string title;
  std::string description;
  std::int64_t fileSize = 0;
  Date createdAt;
  Date modifiedAt;
  std::string filePath;
  std::string content;  // the whole text

  std::filesystem::path fileURL() const { return filePath; }
  bool operator==(const AgentRule&) const = default;
};

struct AgentRuleMetadata {
  std::string id;
  std::string filename;
  std::string title;
  std::string description;
  std::int64_t fileSize = 0;
  Date modifiedAt;
  std::string filePath;

  std::filesystem::path fileURL() const { return filePath; }
  // The size as a byte-count text of file style (decimal units) in the current locale.
  std::string formattedFileSize() const;
  bool operator==(const AgentRuleMetadata&) const = default;
};

// `date` relative to now, with full unit names ("2 hours ago"), in the current locale.
std::string formattedModifiedDate(Date date);

// JSON forms: the field names as keys, every key required; dates as seconds since 2001 (the stored
// form of Date).
void to_json(nlohmann::json& json, const AgentRule& rule);
void from_json(const nlohmann::json& json, AgentRule& rule);
void to_json(nlohmann::json& json, const AgentRuleMetadata& rule);
void from_json(const nlohmann::json& json, AgentRuleMetadata& rule);

}  // namespace kivo::plugin_agent_rules
