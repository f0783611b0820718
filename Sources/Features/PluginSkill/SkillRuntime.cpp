/*
 * Keeps the project and conversation providers in static fields and answers questions about
 * project paths from them.
 */
#include "PluginSkill/SkillRuntime.hpp"

#include <vector>

#include "ProviderConversation/ConversationManaging.hpp"
#include "ProviderProject/ProjectProviding.hpp"

namespace kivo::plugin_skill {

std::shared_ptr<provider_project::ProjectProviding> SkillRuntime::projectProvider;
std::weak_ptr<provider_conversation::ConversationManaging> SkillRuntime::conversations;

// Gives nullopt both without a provider and without a current project, so callers cannot tell the
// two apart.
std::optional<std::string> SkillRuntime::currentProjectPath() {
  if (!projectProvider) return std::nullopt;
  const auto project = projectProvider->currentProject();
  if (!project) return std::nullopt;
  return project->path;
}

bool SkillRuntime::isKnownProjectPath(std::string_view path) {
  std::vector<std::string> conversationProjects;
  // When the manager is gone the list stays empty, and the check rests on the project provider,
  // which may be null.
  if (const auto manager = conversations.lock())
    conversationProjects = provider_conversation::conversationProjectPaths(*manager);
  return provider_project::isKnownProjectPath(path, projectProvider.get(), conversationProjects);
}

}  // namespace kivo::plugin_skill
