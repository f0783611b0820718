/*
 * Holds the process-wide slots through which the rest of the feature finds its settings directory,
 * the current project and the projects in use. The lookups work with empty slots too: the
 * directory falls back to a default, and the project path to none.
 */
#include "PluginAgentRules/AgentRulesRuntime.hpp"

#include <vector>

#include "KitTestIsolation/IsolatedDirectoryGuard.hpp"
#include "Platform/Defaults/UserDefaults.hpp"
#include "Platform/Paths/StandardDirectories.hpp"
#include "ProviderConversation/ConversationManaging.hpp"
#include "ProviderProject/ProjectProviding.hpp"

namespace kivo::plugin_agent_rules {

namespace fs = std::filesystem;

std::optional<fs::path> AgentRulesRuntime::settingsDirectoryOverride;
std::shared_ptr<provider_project::ProjectProviding> AgentRulesRuntime::projectProvider;
// Weak, so this slot does not keep the manager alive; each use has to lock it first.
std::weak_ptr<provider_conversation::ConversationManaging> AgentRulesRuntime::conversations;

const fs::path& AgentRulesRuntime::defaultSettingsDirectory() {
  static const fs::path directory = [] {
    const auto base = platform::paths::applicationSupportDirectory();
    return (base ? *base : platform::paths::temporaryDirectory()) / platform::defaults::UserDefaults::standardDomain /
           "db_production_v6" / "com.vorlane.kivo.plugin.agent-rules" / "settings";
  }();
  return directory;
}

fs::path AgentRulesRuntime::settingsDirectory() {
  // The default is passed as a callable, so it is worked out only if the guard asks for it.
  return kit_test_isolation::IsolatedDirectoryGuard::resolve(
      settingsDirectoryOverride, "AgentRulesRuntime", "settingsDirectory()", [] { return defaultSettingsDirectory(); });
}

// Only later lookups see the change: a store already built keeps the directory it was given.
void AgentRulesRuntime::reset() {
  settingsDirectoryOverride.reset();
  projectProvider.reset();
  conversations.reset();
}

std::optional<std::string> AgentRulesRuntime::currentProjectPath() {
  if (!projectProvider) return std::nullopt;
  const auto project = projectProvider->currentProject();
  if (!project) return std::nullopt;
  return project->path;
}

bool AgentRulesRuntime::isKnownProjectPath(std::string_view path) {
  std::vector<std::string> conversationProjects;
  // Without a live manager the list stays empty, and the answer rests on the project service
  // alone.
  if (const auto manager = conversations.lock())
    conversationProjects = provider_conversation::conversationProjectPaths(*manager);
  return provider_project::isKnownProjectPath(path, projectProvider.get(), conversationProjects);
}

}  // namespace kivo::plugin_agent_rules
