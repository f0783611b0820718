#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "KitAgentTool/SuperAgentTool.hpp"
#include "Platform/Foundation/UUID.hpp"

namespace kivo::background_tasks {
class BackgroundTaskRegistry;
}

namespace kivo::built_in_command_tool {

// The agent tool "run_command": runs one shell command line through the login Z shell
// ("/bin/zsh -lc"), normally inside the desktop sandbox (DesktopSandbox), in the conversation's
// project directory. Standard output and standard error stream to the running job and are kept up
// to a byte limit per stream, tail first. A command that outlives its foreground budget is not
// killed but handed to the background-task registry, which writes its output to a file and
// reports its end; the model may also ask for the background at once, or for a run outside the
// sandbox, which needs the user's approval.
//
// Its risk is the command risk analyser's answer (high whenever the call runs unsandboxed). It
// keeps no state between calls. Failures are thrown: BuiltInToolError of the domain "ShellTool"
// (400) for bad arguments or of "ShellDesktopSandbox" (1) when the sandbox is unavailable,
// ShellError from the executor, ToolExecutionError when a command must go to the background and
// there is no registry (the process is ended first).
class ShellTool final : public kit_agent_tool::SuperAgentTool {
 public:
  // Each is called on the main actor.
  using WorkspaceRootProvider = std::function<std::optional<std::string>()>;
  using BackgroundTaskRegistryProvider = std::function<std::shared_ptr<background_tasks::BackgroundTaskRegistry>()>;
  using ConversationIDProvider = std::function<std::optional<platform::foundation::UUID>()>;

  static constexpr const char* toolName = "run_command";
  // The largest foreground budget a call may ask for, in seconds.
  static constexpr std::int64_t maximumTimeout = 600;
  static constexpr std::int64_t defaultMaxOutputBytes = 65536;
  // Both streams at this bound, with the exit code and the notes, stay within the bytes a tool
  // result may carry (kit_agent_tool::ToolCallResult::maximumContentBytes).
  static constexpr std::int64_t maximumMaxOutputBytes = 512000;

  // `commandTimeout`: the foreground budget of a call that names none (registered with 120 s).
  ShellTool(double commandTimeout, WorkspaceRootProvider workspaceRootProvider,
            BackgroundTaskRegistryProvider backgroundTaskRegistryProvider,
            ConversationIDProvider currentConversationIDProvider);

  std::string name() const override;
  std::string description(kit_agent_tool::LanguagePreference language) const override;
  platform::json::Json inputSchema(kit_agent_tool::LanguagePreference language) const override;
  kit_agent_tool::CommandRiskLevel riskLevel(const kit_agent_tool::ToolArgumentDictionary& arguments) const override;
  bool requiresApproval(const kit_agent_tool::ToolArgumentDictionary& arguments) const override;
  kit_agent_tool::ToolExecutionCapability executionCapability() const override;
  std::string displaySummary(const kit_agent_tool::ToolArgumentDictionary& arguments) const override;

  platform::async::Task<std::string> execute(kit_agent_tool::ToolArgumentDictionary arguments) const override;
  platform::async::Task<kit_agent_tool::ToolCallResult> executeWithContext(
      kit_agent_tool::ToolExecutionContext context, kit_agent_tool::ToolArgumentDictionary arguments) const override;

  double commandTimeout() const noexcept { return commandTimeout_; }

 private:
  platform::async::Task<std::string> run(std::optional<kit_agent_tool::ToolExecutionContext> context,
                                         kit_agent_tool::ToolArgumentDictionary arguments) const;

  double commandTimeout_;
  WorkspaceRootProvider workspaceRootProvider_;
  BackgroundTaskRegistryProvider backgroundTaskRegistryProvider_;
  ConversationIDProvider currentConversationIDProvider_;
};

}  // namespace kivo::built_in_command_tool
