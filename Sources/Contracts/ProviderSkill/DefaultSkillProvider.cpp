/*
 * Forwards registration, lookup and observation to one contributor registry and tells it how to
 * read skills: small helpers supply a contributor's skills, the key of a skill and the test for
 * blank names. Both listing methods pass the same helpers, so they agree on which names are blank
 * and differ in how the registry combines the results.
 */
#include "ProviderSkill/DefaultSkillProvider.hpp"

#include "Platform/Log/Logger.hpp"
#include "Platform/Unicode/Whitespace.hpp"

namespace kivo::provider_skill {

namespace {

const platform::log::Logger& logger() {
  static const platform::log::Logger instance("com.vorlane.kivo.provider-skill", "Skill");
  return instance;
}

// Trims a copy for the test only; the key stays as written, so " a " is kept and is a different
// name from "a".
bool isBlank(const std::string& name) { return platform::unicode::trimWhitespaceAndNewlines(name).empty(); }
std::vector<SkillMetadata> skillsOf(const SkillContributing& contributor) { return contributor.skills(); }
const std::string& nameOf(const SkillMetadata& skill) { return skill.name; }

}  // namespace

void DefaultSkillProvider::registerContributor(std::shared_ptr<SkillContributing> contributor) {
  // The id is taken before the pointer is moved into the registry, because the log line still
  // needs it after a refusal. The contributor must not be null.
  const auto id = contributor->id();
  if (!registry_.add(std::move(contributor), SkillProvidingEvent::contributorsChanged)) {
    logger().error(platform::log::pub(t()), "Skip duplicate Skill contributor '", platform::log::pub(id), "'");
  }
}

void DefaultSkillProvider::unregisterContributor(const std::string& contributorID) {
  registry_.remove(contributorID, SkillProvidingEvent::contributorsChanged);
}

bool DefaultSkillProvider::hasContributor(const std::string& id) const { return registry_.contains(id); }

std::vector<SkillMetadata> DefaultSkillProvider::allSkills() const {
  return registry_.firstOfEachKey(skillsOf, nameOf, isBlank);
}

std::vector<ContributedSkills> DefaultSkillProvider::skillsByContributor() const {
  return registry_.grouped<ContributedSkills>(skillsOf, nameOf, isBlank);
}

std::shared_ptr<SkillProvidingObserverHandle> DefaultSkillProvider::addObserver(Observer callback) {
  return registry_.addObserver(std::move(callback));
}

}  // namespace kivo::provider_skill
