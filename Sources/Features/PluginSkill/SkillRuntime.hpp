#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kivo::provider_conversation {
class ConversationManaging;
}
namespace kivo::provider_project {
class ProjectProviding;
}

namespace kivo::plugin_skill {

// What the skill plugin records at boot for its tools: the project service (the tools' last way
// to a project) and the conversation manager (whose conversations name the projects in use). Main
// actor only; set by the boot, cleared by the shutdown.
struct SkillRuntime {
  SkillRuntime() = delete;

  static std::shared_ptr<provider_project::ProjectProviding> projectProvider;
  static std::weak_ptr<provider_conversation::ConversationManaging> conversations;

  // The current project's path as the service holds it (untrimmed); none without a service or a
  // current project.
  static std::optional<std::string> currentProjectPath();

  // Whether a project path named in a tool call is one the user works in: the current or a known
  // project, or the project of a conversation. A write elsewhere needs the user's approval.
  static bool isKnownProjectPath(std::string_view path);
};

}  // namespace kivo::plugin_skill
