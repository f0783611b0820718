#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ProviderSkill/SkillDirectoryLoader.hpp"
#include "ProviderSkill/SkillProviding.hpp"

namespace kivo::plugin_skill {

using provider_skill::SkillDirectoryLoader;
using provider_skill::SkillMetadata;

// Where a project's own skills come from.
class SkillScanning {
 public:
  virtual ~SkillScanning() = default;
  virtual std::vector<SkillMetadata> scan(const std::string& projectPath) const = 0;
};

// Where the skills that ship with the application come from.
class BuiltinSkillProviding {
 public:
  virtual ~BuiltinSkillProviding() = default;
  virtual std::vector<SkillMetadata> loadSkills() const = 0;
};

// The skills of a project's skills directories: `.kivo/skills` and then the legacy `.agent/skills`
// (at most 100 from each), a name of the first hiding the same name in the second, sorted by name.
class SkillScanner final : public SkillScanning {
 public:
  explicit SkillScanner(SkillDirectoryLoader loader = {}) : loader_(loader) {}
  std::vector<SkillMetadata> scan(const std::string& projectPath) const override;

 private:
  SkillDirectoryLoader loader_;
};

// The skill folders in `<resource directory>/<directoryName>`; none without a resource directory.
class BuiltinSkillCatalog final : public BuiltinSkillProviding {
 public:
  static constexpr const char* bundleName = "KivoChat_PluginSkill.bundle";
  static constexpr const char* defaultDirectoryName = "BuiltinSkills";

  // The catalog of the module's resource bundle, installed beside the executable (none when it is
  // missing).
  static const BuiltinSkillCatalog& shared();
  // The module's resource bundle, when it is installed.
  static std::optional<std::filesystem::path> moduleBundle();

  BuiltinSkillCatalog(std::optional<std::filesystem::path> resourceURL, std::string directoryName,
                      std::size_t maxSkillCount = 100);

  const std::optional<std::filesystem::path>& resourceURL() const noexcept { return resourceURL_; }
  const std::string& directoryName() const noexcept { return directoryName_; }
  const SkillDirectoryLoader& loader() const noexcept { return loader_; }

  std::vector<SkillMetadata> loadSkills() const override;

 private:
  std::optional<std::filesystem::path> resourceURL_;
  std::string directoryName_;
  SkillDirectoryLoader loader_;
};

// A fixed list of skills offered to the registry under one id.
class StaticSkillContributor final : public provider_skill::SkillContributing {
 public:
  StaticSkillContributor(std::string providerID, std::vector<SkillMetadata> skills)
      : providerID_(std::move(providerID)), skills_(std::move(skills)) {}
  std::string id() const override { return providerID_; }
  std::vector<SkillMetadata> skills() const override { return skills_; }

 private:
  std::string providerID_;
  std::vector<SkillMetadata> skills_;
};

// Lays project skills over other skills.
struct SkillMergePolicy {
  SkillMergePolicy() = delete;
  // The project skills, then the base skills of names the project does not have (base duplicates
  // stay), sorted by name (code-point order, stable).
  static std::vector<SkillMetadata> merge(std::vector<SkillMetadata> base, std::vector<SkillMetadata> project);
};

}  // namespace kivo::plugin_skill
