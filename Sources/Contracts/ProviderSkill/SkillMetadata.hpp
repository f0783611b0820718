#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Date.hpp"
#include "Platform/Json/JsonFwd.hpp"

namespace kivo::provider_skill {

// A skill: a reusable instruction pack for the agent, a small record and a Markdown body. The
// record's identity is `id`, which every record the system makes sets to the name. Equal only when
// all nine fields are.
struct SkillMetadata {
  std::string id;
  // The key of de-duplication, merging, lookup and sorting: compared exactly (case and surrounding
  // blanks count).
  std::string name;
  std::string title;
  // One sentence, shown to the model in the skills section of the prompt.
  std::string description;
  // Keywords that help the model decide when the skill applies.
  std::vector<std::string> triggers;
  std::string version = "1.0.0";
  // Absolute path of the skill's SKILL.md; empty for a record that did not come from disk.
  std::string contentPath;
  // The instructions held in memory; records read from disk leave it absent (see resolvedContent).
  std::optional<std::string> content;
  // The last change of SKILL.md for records read from disk, else when the record was made.
  platform::foundation::Date modifiedAt;

  // `id` defaults to the name.
  static SkillMetadata make(std::optional<std::string> id, std::string name, std::string title, std::string description,
                            std::vector<std::string> triggers = {}, std::string version = "1.0.0",
                            std::string contentPath = {}, std::optional<std::string> content = std::nullopt,
                            platform::foundation::Date modifiedAt = platform::foundation::Date::now());

  // The instructions: `content` when it is not empty; else, with a `contentPath`, the whole file
  // read as UTF-8 (none when it cannot be read, is not UTF-8 or, links followed, leaves the folder
  // that holds its skill folder); else none. Reads afresh each time.
  std::optional<std::string> resolvedContent() const;

  bool operator==(const SkillMetadata&) const = default;
};

// The JSON form, the body of a skill's metadata.json: exactly "name", "title", "description",
// "triggers" and "version". Reading requires the first three as strings; "triggers" and "version"
// may be absent or null ([] and "1.0.0"); other keys are ignored; the other fields get the name as
// id, no content path, no content and the current time. A missing, null or mistyped required value
// throws platform::json::JsonError.
void to_json(nlohmann::json& json, const SkillMetadata& skill);
void from_json(const nlohmann::json& json, SkillMetadata& skill);

// The text of metadata.json as the system writes it: the five keys in sorted order, one a line,
// "/" written as "\/".
std::string encodedMetadataFile(const SkillMetadata& skill);

// The record of a metadata.json text, or none when it is not JSON or not the record's form.
std::optional<SkillMetadata> decodedMetadataFile(std::string_view text);

// Sorts by name in code-point order of the composed names (case-sensitive, no locale, so ASCII
// capitals come before small letters); stable.
void sortByName(std::vector<SkillMetadata>& skills);

}  // namespace kivo::provider_skill
