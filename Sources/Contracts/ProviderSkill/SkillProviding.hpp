#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Observation/ObservationHandle.hpp"
#include "ProviderSkill/SkillMetadata.hpp"

namespace kivo::provider_skill {

// What registry observers are told: the set of contributors changed.
enum class SkillProvidingEvent { contributorsChanged };

// A source of skills for the registry, such as the built-in skills. The registry reads `skills()`
// each time a consumer asks and copies nothing.
class SkillContributing {
 public:
  virtual ~SkillContributing() = default;
  virtual std::string id() const = 0;
  // In the contributor's order.
  virtual std::vector<SkillMetadata> skills() const = 0;
};

// One contributor's skills, as skillsByContributor() groups them.
struct ContributedSkills {
  std::string contributorID;
  std::vector<SkillMetadata> skills;
  bool operator==(const ContributedSkills&) const = default;
};

// Ends one observation on cancel(); cancelling again does nothing. Releasing the handle ends it
// too: the registry holds its observers weakly.
using SkillProvidingObserverHandle = platform::observation::ObservationHandle;

// The registry of contributed skills (the skills of a project do not pass through it). Main actor
// only; observers are called there, synchronously, inside the change that caused the event.
//
// Names: the registration operations are `register(_:)` and `unregister(contributorID:)` elsewhere
// in the system; `register` is a word of the language here, so both carry the noun.
class SkillProviding {
 public:
  using Observer = std::function<void(SkillProvidingEvent)>;

  virtual ~SkillProviding() = default;

  // In registration order.
  virtual std::vector<std::shared_ptr<SkillContributing>> contributors() const = 0;
  // Appends the contributor unless one of its id is registered already.
  virtual void registerContributor(std::shared_ptr<SkillContributing> contributor) = 0;
  // Removes every contributor of that id.
  virtual void unregisterContributor(const std::string& contributorID) = 0;
  virtual bool hasContributor(const std::string& id) const = 0;
  // The contributors' skills, de-duplicated by exact name (the first wins), blank names left out,
  // in contributor order; not sorted.
  virtual std::vector<SkillMetadata> allSkills() const = 0;
  // Per contributor, in registration order, its skills with a name that is not blank, duplicates
  // kept; contributors left without skills are not listed.
  virtual std::vector<ContributedSkills> skillsByContributor() const = 0;
  [[nodiscard]] virtual std::shared_ptr<SkillProvidingObserverHandle> addObserver(Observer callback) = 0;
};

}  // namespace kivo::provider_skill
