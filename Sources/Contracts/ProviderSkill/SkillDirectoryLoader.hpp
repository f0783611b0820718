#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ProviderSkill/SkillMetadata.hpp"

namespace kivo::provider_skill {

// The one reader of skill folders. A skill folder is a direct, visible child directory of a skills
// directory (a symbolic link is not followed) holding `metadata.json` (the record's JSON form, at
// most `maxMetadataSize` bytes, with a name and a title that are not blank) and `SKILL.md` (only its
// existence and modification time are looked at). The folder and both files must stay inside the
// skills directory once links are followed: a link out of it makes the folder no skill. Holds no
// state, changes nothing on disk, never throws and never logs: whatever cannot be read yields fewer
// skills.
struct SkillDirectoryLoader {
  // The largest metadata.json a skill may have; the skill writer holds its files to it too.
  static constexpr std::uintmax_t defaultMaxMetadataSize = 1048576;

  std::uintmax_t maxMetadataSize = defaultMaxMetadataSize;
  std::size_t maxSkillCount = 100;
  bool sortByName = true;

  // The skills of the directory's skill folders, in listing order up to `maxSkillCount` and then,
  // with `sortByName`, sorted by name. A missing or unreadable directory gives none.
  std::vector<SkillMetadata> load(const std::filesystem::path& directory) const;

  // The skill of one folder, or none when it is not a valid skill folder.
  std::optional<SkillMetadata> loadSkill(const std::filesystem::path& folder) const;
};

}  // namespace kivo::provider_skill
