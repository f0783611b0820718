#pragma once

#include <optional>
#include <string>
#include <utility>

namespace kivo::provider_conversation {

// How a new conversation is tied to a project: to a given path, to the workspace's current
// project, or to none. Equal when the case and, for `project`, the path texts are (exactly).
class ProjectBinding {
 public:
  enum class Kind { project, inheritCurrent, none };

  static ProjectBinding project(std::string path) { return ProjectBinding(Kind::project, std::move(path)); }
  static ProjectBinding inheritCurrent() { return ProjectBinding(Kind::inheritCurrent, {}); }
  static ProjectBinding none() { return ProjectBinding(Kind::none, {}); }

  Kind kind() const noexcept { return kind_; }
  // The path of a `project` binding; empty for the other cases.
  const std::string& path() const noexcept { return path_; }

  // `project`: its path unless empty; `inheritCurrent`: the current project path when present
  // and not empty; `none`: nothing.
  std::optional<std::string> resolvedProjectPath(const std::optional<std::string>& currentProjectPath) const;

  friend bool operator==(const ProjectBinding&, const ProjectBinding&) = default;

 private:
  ProjectBinding(Kind kind, std::string path) : kind_(kind), path_(std::move(path)) {}

  Kind kind_;
  std::string path_;
};

}  // namespace kivo::provider_conversation
