#pragma once

// The five skill tools: list_skills and read_skill read skills (the project's over the registry's),
// create_skill, update_skill and delete_skill change the project's skill folders through the
// creation service and then drop the project's cache entry, so the next request sees the change.
// Every text the model reads is English and fixed; the summaries shown to the user are Chinese.
// Failures are thrown: the tools' own argument errors are SkillCreationError::invalidName.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KitAgentTool/DefinedAgentTool.hpp"
#include "ProviderSkill/SkillProviding.hpp"

namespace kivo::plugin_skill {

using kit_agent_tool::ToolArgumentDictionary;

// Lets the tools carry the registry (or none); held strongly for the tool's life.
class SkillProvidingBox {
 public:
  explicit SkillProvidingBox(std::shared_ptr<provider_skill::SkillProviding> provider)
      : provider_(std::move(provider)) {}
  const std::shared_ptr<provider_skill::SkillProviding>& provider() const noexcept { return provider_; }
  // The registry's skills, read on the main actor; none without a registry.
  platform::async::Task<std::vector<provider_skill::SkillMetadata>> allSkills() const;
  // The first of the registry's skills of exactly this name. Main actor.
  std::optional<provider_skill::SkillMetadata> skill(const std::string& name) const;

 private:
  std::shared_ptr<provider_skill::SkillProviding> provider_;
};

// The steps the tools share.
struct SkillToolSupport {
  SkillToolSupport() = delete;
  // A string argument trimmed; none when absent, not a string or blank.
  static std::optional<std::string> stringArgument(const std::string& key, const ToolArgumentDictionary& arguments);
  // An array of strings only, each trimmed, blank ones dropped (may leave it empty).
  static std::optional<std::vector<std::string>> stringArrayArgument(const std::string& key,
                                                                     const ToolArgumentDictionary& arguments);
  // The "project_path" argument, else the conversation's project, else the current project.
  static platform::async::Task<std::optional<std::string>> resolveProjectPath(
      ToolArgumentDictionary arguments, std::optional<std::string> contextProjectPath);
  // Whether the call names a project path that is not one the user works in (main actor).
  static bool namesUnknownProject(const ToolArgumentDictionary& arguments);
};

using kit_agent_tool::ProjectScopedAgentTool;

// A tool that writes into the project it is given: a "project_path" that is not one the user works
// in raises the call to high risk, so the user approves it.
class SkillWritingTool : public ProjectScopedAgentTool {
 public:
  kit_agent_tool::CommandRiskLevel riskLevel(const ToolArgumentDictionary& arguments) const override;

 protected:
  using ProjectScopedAgentTool::ProjectScopedAgentTool;
};

class CreateSkillTool final : public SkillWritingTool {
 public:
  CreateSkillTool();
  std::string displaySummary(const ToolArgumentDictionary& arguments) const override;

 protected:
  platform::async::Task<std::string> run(ToolArgumentDictionary arguments,
                                         std::optional<std::string> contextProjectPath) const override;
};

class UpdateSkillTool final : public SkillWritingTool {
 public:
  UpdateSkillTool();
  std::string displaySummary(const ToolArgumentDictionary& arguments) const override;

 protected:
  platform::async::Task<std::string> run(ToolArgumentDictionary arguments,
                                         std::optional<std::string> contextProjectPath) const override;
};

class DeleteSkillTool final : public SkillWritingTool {
 public:
  DeleteSkillTool();
  std::string displaySummary(const ToolArgumentDictionary& arguments) const override;

 protected:
  platform::async::Task<std::string> run(ToolArgumentDictionary arguments,
                                         std::optional<std::string> contextProjectPath) const override;
};

class ListSkillsTool final : public ProjectScopedAgentTool {
 public:
  explicit ListSkillsTool(std::shared_ptr<provider_skill::SkillProviding> skillProvider);
  std::string displaySummary(const ToolArgumentDictionary& arguments) const override;
  const std::shared_ptr<SkillProvidingBox>& skillProvider() const noexcept { return skillProvider_; }

 protected:
  platform::async::Task<std::string> run(ToolArgumentDictionary arguments,
                                         std::optional<std::string> contextProjectPath) const override;

 private:
  std::shared_ptr<SkillProvidingBox> skillProvider_;
};

class ReadSkillTool final : public ProjectScopedAgentTool {
 public:
  explicit ReadSkillTool(std::shared_ptr<provider_skill::SkillProviding> skillProvider);
  std::string displaySummary(const ToolArgumentDictionary& arguments) const override;
  const std::shared_ptr<SkillProvidingBox>& skillProvider() const noexcept { return skillProvider_; }

 protected:
  platform::async::Task<std::string> run(ToolArgumentDictionary arguments,
                                         std::optional<std::string> contextProjectPath) const override;

 private:
  std::shared_ptr<SkillProvidingBox> skillProvider_;
};

}  // namespace kivo::plugin_skill
