/*
 * Builds skill records, converts them to and from the metadata text, fetches their instructions
 * and sorts them. Reading from JSON goes through make(), which keeps the defaults for id, path,
 * content and time in one place. Exceptions from parsing and from_json end in
 * decodedMetadataFile(), whose callers see an absent value instead.
 */
#include "ProviderSkill/SkillMetadata.hpp"

#include <algorithm>
#include <utility>

#include "Platform/Json/Json.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "Platform/Paths/PathContainment.hpp"
#include "Platform/Unicode/Normalization.hpp"
#include "Platform/Unicode/UTF8.hpp"

namespace kivo::provider_skill {

namespace pj = platform::json;

SkillMetadata SkillMetadata::make(std::optional<std::string> id, std::string name, std::string title,
                                  std::string description, std::vector<std::string> triggers, std::string version,
                                  std::string contentPath, std::optional<std::string> content,
                                  platform::foundation::Date modifiedAt) {
  SkillMetadata skill;
  // Must come before the next line: once the name has been moved out, a default id would be copied
  // from a moved-from string.
  skill.id = id ? std::move(*id) : name;
  skill.name = std::move(name);
  skill.title = std::move(title);
  skill.description = std::move(description);
  skill.triggers = std::move(triggers);
  skill.version = std::move(version);
  skill.contentPath = std::move(contentPath);
  skill.content = std::move(content);
  skill.modifiedAt = modifiedAt;
  return skill;
}

std::optional<std::string> SkillMetadata::resolvedContent() const {
  // Empty text in memory counts as absent, so a record with content "" and a path still reads its
  // file.
  if (content && !content->empty()) return content;
  if (contentPath.empty()) return std::nullopt;
  // The file stays in the folder that holds its skill folder once links are followed, as the
  // loader found it: a link put in its place since is not read.
  namespace paths = platform::paths;
  // Two steps up from the file: "/s/skills/foo/SKILL.md" gives "/s/skills/foo", then "/s/skills",
  // which bounds the check. The steps are taken before links are resolved, so a link in place of
  // the skill folder does not move the bound to its target.
  const auto skills = paths::resolvedPath(paths::standardPath(contentPath).parent_path().parent_path());
  if (!paths::isWithin(paths::resolvedPath(contentPath), skills)) return std::nullopt;
  std::error_code error;
  auto text = platform::paths::readFile(contentPath, error);
  if (!text || !platform::unicode::isValidUTF8(*text)) return std::nullopt;
  return text;
}

void to_json(nlohmann::json& json, const SkillMetadata& skill) {
  json = nlohmann::json::object();
  json["name"] = skill.name;
  json["title"] = skill.title;
  json["description"] = skill.description;
  json["triggers"] = skill.triggers;
  json["version"] = skill.version;
}

void from_json(const nlohmann::json& json, SkillMetadata& skill) {
  auto name = pj::require<std::string>(json, "name");
  auto title = pj::require<std::string>(json, "title");
  auto description = pj::require<std::string>(json, "description");
  auto triggers = pj::getOptional<std::vector<std::string>>(json, "triggers").value_or(std::vector<std::string>{});
  auto version = pj::getOptional<std::string>(json, "version").value_or("1.0.0");
  // The target is assigned only after all reads have succeeded, so a throw leaves it as it was.
  skill = SkillMetadata::make(std::nullopt, std::move(name), std::move(title), std::move(description),
                              std::move(triggers), std::move(version));
}

std::string encodedMetadataFile(const SkillMetadata& skill) {
  return pj::dump(nlohmann::json(skill), pj::DumpOptions{.prettyPrinted = true, .escapeSlashes = true});
}

std::optional<SkillMetadata> decodedMetadataFile(std::string_view text) {
  try {
    // get() default-constructs a record and passes it to from_json, so SkillMetadata has to stay
    // default-constructible.
    return pj::parse(text).get<SkillMetadata>();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void sortByName(std::vector<SkillMetadata>& skills) {
  // Pairs a skill with its composed name, so that composition runs once per skill and not in each
  // comparison; the name in the record is left as written.
  std::vector<std::pair<std::string, SkillMetadata>> keyed;
  keyed.reserve(skills.size());
  // std::move is only a cast here. The key is computed from the name before emplace_back moves the
  // skill into the pair.
  for (auto& skill : skills) keyed.emplace_back(platform::unicode::canonicalComposition(skill.name), std::move(skill));
  // std::string compares its bytes as unsigned values, which for UTF-8 is code-point order: "Zed"
  // (0x5A) comes before "alpha" (0x61). Equal keys keep their earlier order.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  skills.clear();
  for (auto& [key, skill] : keyed) skills.push_back(std::move(skill));
}

}  // namespace kivo::provider_skill
