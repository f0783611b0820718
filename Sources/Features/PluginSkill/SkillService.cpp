/*
 * Answers skill lookups from a time-limited table and goes to the scanner or the built-in provider
 * only when an entry is missing or too old. Each public coroutine wraps its step in a lambda and
 * awaits it on executor_, which is what lets cachedSkills_ do without a lock; code that touches
 * the table outside such a lambda breaks that. The table holds a project's own skills without the
 * base skills, so the merge is repeated on each call and a changed base list takes effect at once.
 */
#include "PluginSkill/SkillService.hpp"

#include <algorithm>

#include "Platform/Unicode/Whitespace.hpp"

namespace kivo::plugin_skill {

namespace {

// The shared catalog, borrowed for the life of the process.
std::shared_ptr<const BuiltinSkillProviding> sharedCatalog() {
  // The deleter does nothing because the catalog is a function-local static; an ordinary
  // shared_ptr would try to delete it when the last reference goes.
  return std::shared_ptr<const BuiltinSkillProviding>(&BuiltinSkillCatalog::shared(), [](const auto*) {});
}

}  // namespace

const std::shared_ptr<SkillService>& SkillService::shared() {
  static const auto instance =
      std::make_shared<SkillService>(30.0, 50, std::make_shared<const SkillScanner>(), sharedCatalog());
  return instance;
}

SkillService::SkillService(double cacheTTL, std::size_t maxCacheEntries, std::shared_ptr<const SkillScanning> scanner,
                           std::shared_ptr<const BuiltinSkillProviding> builtinProvider, Clock now)
    : cacheTTL_(cacheTTL),
      maxCacheEntries_(maxCacheEntries),
      scanner_(std::move(scanner)),
      builtinProvider_(std::move(builtinProvider)),
      now_(std::move(now)) {}

// The bound is strict: with a 30 s TTL an entry 29.9 s old is still served, one of exactly 30 s is
// not.
bool SkillService::isFresh(const Entry& entry) const { return now_() - entry.timestamp < cacheTTL_; }

void SkillService::evictIfNeeded() {
  // The built-in entry counts towards the limit and can be evicted like the others. With a limit
  // of 50, a table of 50 loses its 25 oldest entries, and a new key then makes 26.
  if (cachedSkills_.size() < maxCacheEntries_) return;
  std::vector<std::pair<platform::foundation::Date, std::string>> byAge;
  for (const auto& [key, entry] : cachedSkills_) byAge.emplace_back(entry.timestamp, key);
  // The pairs arrive in key order, so a stable sort evicts entries of equal age in that order.
  std::stable_sort(byAge.begin(), byAge.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  const auto count = std::min(maxCacheEntries_ / 2, byAge.size());
  for (std::size_t index = 0; index < count; ++index) cachedSkills_.erase(byAge[index].second);
}

std::vector<SkillMetadata> SkillService::resolve(const std::string& projectPath,
                                                 std::vector<SkillMetadata> baseSkills) {
  const auto key = platform::unicode::trimWhitespaceAndNewlines(projectPath);
  // A blank path has no project behind it, so it is neither scanned nor cached.
  if (key.empty()) return baseSkills;
  const auto found = cachedSkills_.find(key);
  if (found != cachedSkills_.end() && isFresh(found->second)) {
    return SkillMergePolicy::merge(std::move(baseSkills), found->second.skills);
  }
  auto scanned = scanner_->scan(key);
  evictIfNeeded();
  // The entry takes a copy because the list itself is moved into the merge below. The time is read
  // after the scan, so a slow scan does not use up the entry's lifetime.
  cachedSkills_.insert_or_assign(key, Entry{scanned, now_()});
  return SkillMergePolicy::merge(std::move(baseSkills), std::move(scanned));
}

std::vector<SkillMetadata> SkillService::builtin() {
  const auto found = cachedSkills_.find(builtinKey);
  if (found != cachedSkills_.end() && isFresh(found->second)) return found->second.skills;
  auto skills = builtinProvider_->loadSkills();
  cachedSkills_.insert_or_assign(builtinKey, Entry{skills, now_()});
  return skills;
}

platform::async::Task<std::vector<SkillMetadata>> SkillService::skills(std::string projectPath,
                                                                       std::vector<SkillMetadata> baseSkills) {
  // The lambda is mutable so that the captured base list can be moved on rather than copied.
  auto work = [this, path = std::move(projectPath), base = std::move(baseSkills)]() mutable {
    return resolve(path, std::move(base));
  };
  co_return co_await executor_->perform(std::move(work));
}

platform::async::Task<std::vector<SkillMetadata>> SkillService::builtinSkills() {
  auto work = [this] { return builtin(); };
  co_return co_await executor_->perform(std::move(work));
}

platform::async::Task<void> SkillService::invalidate(std::string projectPath) {
  auto work = [this, path = std::move(projectPath)] { cachedSkills_.erase(path); };
  co_await executor_->perform(std::move(work));
}

platform::async::Task<void> SkillService::invalidateAll() {
  auto work = [this] { cachedSkills_.clear(); };
  co_await executor_->perform(std::move(work));
}

platform::async::Task<std::vector<std::string>> SkillService::cacheKeys() {
  auto work = [this] {
    std::vector<std::string> keys;
    for (const auto& [key, entry] : cachedSkills_) keys.push_back(key);
    return keys;
  };
  co_return co_await executor_->perform(std::move(work));
}

}  // namespace kivo::plugin_skill
