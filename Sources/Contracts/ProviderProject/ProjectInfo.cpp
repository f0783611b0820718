/*
 * Converts a project record to and from JSON; the name is read before the path, so a read that
 * throws on the path has already replaced the target's name.
 */
#include "ProviderProject/ProjectInfo.hpp"

#include "Platform/Json/Json.hpp"

namespace kivo::provider_project {

namespace pj = platform::json;

void to_json(nlohmann::json& json, const ProjectInfo& project) {
  json = nlohmann::json::object();
  json["name"] = project.name;
  json["path"] = project.path;
  pj::setOptional(json, "language", project.language);
}

void from_json(const nlohmann::json& json, ProjectInfo& project) {
  project.name = pj::require<std::string>(json, "name");
  project.path = pj::require<std::string>(json, "path");
  project.language = pj::getOptional<std::string>(json, "language");
}

}  // namespace kivo::provider_project
