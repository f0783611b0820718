#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Async/SerialExecutor.hpp"
#include "Platform/Async/Task.hpp"
#include "Platform/Foundation/Date.hpp"
#include "PluginSkill/SkillSources.hpp"

namespace kivo::plugin_skill {

// Finds the skills that apply to a project: the project's own skills, read from disk at most once
// per `cacheTTL` seconds, laid over the base skills the caller passes. The built-in skills are
// cached the same way under the reserved key "_builtin". An actor: every operation runs on its own
// serial executor and completes there without suspending, so a second caller waiting behind a scan
// finds what the scan stored.
class SkillService {
 public:
  using Clock = std::function<platform::foundation::Date()>;
  static constexpr const char* builtinKey = "_builtin";

  // The one instance the system uses: 30 s, 50 entries, the skill scanner and the shared catalog.
  static const std::shared_ptr<SkillService>& shared();

  SkillService(double cacheTTL, std::size_t maxCacheEntries, std::shared_ptr<const SkillScanning> scanner,
               std::shared_ptr<const BuiltinSkillProviding> builtinProvider,
               Clock now = platform::foundation::Date::now);

  // The base skills unchanged for a blank path; else the project's skills (keyed by the trimmed
  // path) merged over them, sorted by name.
  platform::async::Task<std::vector<SkillMetadata>> skills(std::string projectPath,
                                                           std::vector<SkillMetadata> baseSkills);
  platform::async::Task<std::vector<SkillMetadata>> builtinSkills();
  // Drops the entry stored under exactly this text (not trimmed).
  platform::async::Task<void> invalidate(std::string projectPath);
  platform::async::Task<void> invalidateAll();
  // The keys of the table as they stand, sorted.
  platform::async::Task<std::vector<std::string>> cacheKeys();

 private:
  struct Entry {
    std::vector<SkillMetadata> skills;
    platform::foundation::Date timestamp;
  };

  bool isFresh(const Entry& entry) const;
  void evictIfNeeded();
  std::vector<SkillMetadata> resolve(const std::string& projectPath, std::vector<SkillMetadata> baseSkills);
  std::vector<SkillMetadata> builtin();

  std::map<std::string, Entry> cachedSkills_;
  double cacheTTL_;
  std::size_t maxCacheEntries_;
  std::shared_ptr<const SkillScanning> scanner_;
  std::shared_ptr<const BuiltinSkillProviding> builtinProvider_;
  Clock now_;
  std::shared_ptr<platform::async::SerialExecutor> executor_ = platform::async::SerialExecutor::make("SkillService");
};

}  // namespace kivo::plugin_skill
