#pragma once

#include <memory>
#include <string>
#include <vector>

#include "KivoLoggingKit/SuperLog.hpp"
#include "Platform/Observation/ContributorRegistry.hpp"
#include "ProviderSkill/SkillProviding.hpp"

namespace kivo::provider_skill {

// The in-memory skill registry the start-up registers; nothing is persisted. A second contributor
// of a registered id is refused with an error line ("com.vorlane.kivo.provider-skill" / "Skill").
// Change events go out only when the contributors really changed. Main actor only.
class DefaultSkillProvider final : public SkillProviding, public logging_kit::SuperLog<DefaultSkillProvider> {
 public:
  static std::string emoji() { return "✨"; }

  DefaultSkillProvider() = default;

  std::vector<std::shared_ptr<SkillContributing>> contributors() const override { return registry_.contributors(); }
  void registerContributor(std::shared_ptr<SkillContributing> contributor) override;
  void unregisterContributor(const std::string& contributorID) override;
  bool hasContributor(const std::string& id) const override;
  std::vector<SkillMetadata> allSkills() const override;
  std::vector<ContributedSkills> skillsByContributor() const override;
  [[nodiscard]] std::shared_ptr<SkillProvidingObserverHandle> addObserver(Observer callback) override;

 private:
  platform::observation::ContributorRegistry<SkillContributing, SkillProvidingEvent> registry_;
};

}  // namespace kivo::provider_skill
