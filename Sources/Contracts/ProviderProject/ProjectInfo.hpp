#pragma once

#include <optional>
#include <string>

#include "Platform/Json/JsonFwd.hpp"

namespace kivo::provider_project {

// A project of the workspace: a directory named by its path, which is also its identity. Equal
// when all three fields are (an absent language equals only an absent language).
struct ProjectInfo {
  std::string name;
  // The project directory, kept verbatim (not trimmed, not standardized).
  std::string path;
  // Free text of whoever made the record; the project service never sets it.
  std::optional<std::string> language;

  bool operator==(const ProjectInfo&) const = default;
};

// JSON form: {"name", "path", "language"?}; "language" is written only when present. Reading
// requires "name" and "path" as strings (platform::json::JsonError otherwise), takes a missing or
// null "language" as absent and ignores other keys.
void to_json(nlohmann::json& json, const ProjectInfo& project);
void from_json(const nlohmann::json& json, ProjectInfo& project);

}  // namespace kivo::provider_project
