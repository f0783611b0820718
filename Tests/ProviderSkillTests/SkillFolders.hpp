#pragma once

// Skill folders on disk for the tests of the skill reader, service, tools and plugin.

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "ProviderSkill/SkillMetadata.hpp"

namespace kivo::test {

// A metadata.json body with a name, a title, an empty description and `extra` members
// (",\"triggers\":[...]").
inline std::string skillMetadataJSON(const std::string& name, const std::string& title = "Title",
                                     const std::string& extra = "") {
  return R"({"name":")" + name + R"(","title":")" + title + R"(","description":"")" + extra + "}";
}

// `<directory>/<folder>/` with the metadata (none: no metadata.json) and, unless told otherwise, a
// SKILL.md.
inline std::filesystem::path writeSkillFolder(const std::filesystem::path& directory, const std::string& folder,
                                              const std::optional<std::string>& json, bool withContent = true,
                                              const std::string& content = "# body") {
  const auto path = directory / folder;
  std::filesystem::create_directories(path);
  if (json) std::ofstream(path / "metadata.json", std::ios::binary) << *json;
  if (withContent) std::ofstream(path / "SKILL.md", std::ios::binary) << content;
  return path;
}

inline std::vector<std::string> skillNames(const std::vector<provider_skill::SkillMetadata>& skills) {
  std::vector<std::string> names;
  for (const auto& skill : skills) names.push_back(skill.name);
  return names;
}

}  // namespace kivo::test
