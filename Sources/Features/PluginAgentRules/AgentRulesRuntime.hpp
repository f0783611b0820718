#pragma once

#include <filesystem>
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

namespace kivo::plugin_agent_rules {

// What the agent-rules plugin records at boot: its settings directory, the project service (the
// tools' last way to a project) and the conversation manager (whose conversations name the
// projects in use). Plain process-wide slots, written on the main actor by boot and shutdown.
struct AgentRulesRuntime {
  AgentRulesRuntime() = delete;

  static std::optional<std::filesystem::path> settingsDirectoryOverride;
  static std::shared_ptr<provider_project::ProjectProviding> projectProvider;
  static std::weak_ptr<provider_conversation::ConversationManaging> conversations;

  // <Application Support, else the temporary directory>/com.vorlane.Kivo/db_production_v6/
  // com.vorlane.kivo.plugin.agent-rules/settings, computed once; not created.
  static const std::filesystem::path& defaultSettingsDirectory();
  // The override, else the default directory, which a test process is refused.
  static std::filesystem::path settingsDirectory();
  // Empties the slots.
  static void reset();

  // The current project's path as the service holds it (untrimmed); none without a service or a
  // current project.
  static std::optional<std::string> currentProjectPath();
  // Whether a project path named in a tool call is one the user works in: the current or a known
  // project, or the project of a conversation.
  static bool isKnownProjectPath(std::string_view path);
};

}  // namespace kivo::plugin_agent_rules
