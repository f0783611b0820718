/*
 * Converts the two rule records to and from JSON and formats a rule's size and date for display.
 * The to_json and from_json overloads live in the records' own namespace, where nlohmann::json
 * finds them by argument-dependent lookup. Each pair has to agree on its key names, and dates
 * cross as a single double that requireDate turns back into a Date.
 */
#include "PluginAgentRules/AgentRuleRecords.hpp"

#include "KivoLocalizationKit/Locale.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Unicode/Formatting.hpp"

namespace kivo::plugin_agent_rules {

namespace pj = platform::json;

std::string AgentRuleMetadata::formattedFileSize() const {
  return platform::unicode::fileSizeText(fileSize, localization_kit::Locale::current().identifier);
}

// Measured against the clock at the moment of the call, so the text ages and has to be made again
// for each display rather than stored.
std::string formattedModifiedDate(Date date) {
  return platform::unicode::relativeDateText(date.timePoint(), std::chrono::system_clock::now(),
                                             localization_kit::Locale::current().identifier,
                                             platform::unicode::RelativeDateStyle::full);
}

namespace {

// Inverse of the timeIntervalSinceReferenceDate() values the writers store: 86400.0 reads back as
// the start of 2 January 2001, UTC.
Date requireDate(const nlohmann::json& json, const char* key) {
  return Date::fromTimeIntervalSinceReferenceDate(pj::require<double>(json, key));
}

}  // namespace

void to_json(nlohmann::json& json, const AgentRule& rule) {
  json = nlohmann::json{{"id", rule.id},
                        {"filename", rule.filename},
                        {"title", rule.title},
                        {"description", rule.description},
                        {"fileSize", rule.fileSize},
                        {"createdAt", rule.createdAt.timeIntervalSinceReferenceDate()},
                        {"modifiedAt", rule.modifiedAt.timeIntervalSinceReferenceDate()},
                        {"filePath", rule.filePath},
                        {"content", rule.content}};
}

void from_json(const nlohmann::json& json, AgentRule& rule) {
  // The values are positional and must follow the field order of AgentRule; swapping two
  // neighbouring strings would still compile. The record is assigned as a whole, so a read that
  // throws leaves the target as it was.
  rule = AgentRule{pj::require<std::string>(json, "id"),
                   pj::require<std::string>(json, "filename"),
                   pj::require<std::string>(json, "title"),
                   pj::require<std::string>(json, "description"),
                   pj::require<std::int64_t>(json, "fileSize"),
                   requireDate(json, "createdAt"),
                   requireDate(json, "modifiedAt"),
                   pj::require<std::string>(json, "filePath"),
                   pj::require<std::string>(json, "content")};
}

void to_json(nlohmann::json& json, const AgentRuleMetadata& rule) {
  // Leaves out createdAt and content, so this form can't be read back as an AgentRule, while the
  // JSON of an AgentRule holds every key the metadata reader asks for.
  json = nlohmann::json{{"id", rule.id},
                        {"filename", rule.filename},
                        {"title", rule.title},
                        {"description", rule.description},
                        {"fileSize", rule.fileSize},
                        {"modifiedAt", rule.modifiedAt.timeIntervalSinceReferenceDate()},
                        {"filePath", rule.filePath}};
}

void from_json(const nlohmann::json& json, AgentRuleMetadata& rule) {
  rule = AgentRuleMetadata{pj::require<std::string>(json, "id"),        pj::require<std::string>(json, "filename"),
                           pj::require<std::string>(json, "title"),     pj::require<std::string>(json, "description"),
                           pj::require<std::int64_t>(json, "fileSize"), requireDate(json, "modifiedAt"),
                           pj::require<std::string>(json, "filePath")};
}

}  // namespace kivo::plugin_agent_rules
