/*
 * Reads skill lists from a project's directories and from the application's resource bundle, and
 * joins such lists by name. Names decide conflicts in both the scan and the merge, and each ends
 * in the same sort by name, so callers get a predictable order.
 */
#include "PluginSkill/SkillSources.hpp"

#include <unordered_set>

#include "KitAgentTool/ProjectConfigDirectory.hpp"
#include "KivoLocalizationKit/KivoLocalization.hpp"

namespace kivo::plugin_skill {

namespace fs = std::filesystem;

std::vector<SkillMetadata> SkillScanner::scan(const std::string& projectPath) const {
  std::vector<SkillMetadata> kept;
  std::unordered_set<std::string> names;
  for (const auto& directory : kit_agent_tool::ProjectConfigDirectory::confinedCandidateURLs(projectPath, "skills")) {
    for (auto& skill : loader_.load(directory)) {
      // The first directory to supply a name wins: if both contain "api-rules", the copy from the
      // earlier one is kept.
      if (!names.insert(skill.name).second) continue;
      kept.push_back(std::move(skill));
    }
  }
  provider_skill::sortByName(kept);
  return kept;
}

std::optional<fs::path> BuiltinSkillCatalog::moduleBundle() {
  return localization_kit::KivoLocalization::existingBundleBesideExecutable(bundleName);
}

const BuiltinSkillCatalog& BuiltinSkillCatalog::shared() {
  static const BuiltinSkillCatalog catalog(moduleBundle(), defaultDirectoryName);
  return catalog;
}

BuiltinSkillCatalog::BuiltinSkillCatalog(std::optional<fs::path> resourceURL, std::string directoryName,
                                         std::size_t maxSkillCount)
    : resourceURL_(std::move(resourceURL)),
      directoryName_(std::move(directoryName)),
      loader_{.maxSkillCount = maxSkillCount, .sortByName = true} {}

std::vector<SkillMetadata> BuiltinSkillCatalog::loadSkills() const {
  if (!resourceURL_) return {};
  return loader_.load(*resourceURL_ / directoryName_);
}

std::vector<SkillMetadata> SkillMergePolicy::merge(std::vector<SkillMetadata> base,
                                                   std::vector<SkillMetadata> project) {
  // Names are collected before project is moved from. Only project names go into the set, which is
  // why two base skills of one name both survive.
  std::unordered_set<std::string> projectNames;
  for (const auto& skill : project) projectNames.insert(skill.name);
  auto result = std::move(project);
  for (auto& skill : base) {
    if (!projectNames.contains(skill.name)) result.push_back(std::move(skill));
  }
  provider_skill::sortByName(result);
  return result;
}

}  // namespace kivo::plugin_skill
