/*
 * Checks the path from skill folders to cached, merged skill lists. Scanner, catalog and merge
 * policy are first tested alone on temporary folders. The service is then run with a counting
 * scanner, a counting catalog and a clock that the tests move by hand, so that cache hits, expiry
 * and eviction show up in the returned names and the counters.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Platform/Async/ManualExecutor.hpp"
#include "PluginSkill/SkillService.hpp"
#include "ProviderSkillTests/SkillFolders.hpp"
#include "Support/AwaitTask.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::plugin_skill {
namespace {

namespace fs = std::filesystem;
using platform::foundation::Date;
using Names = std::vector<std::string>;
using test::skillMetadataJSON;
using test::skillNames;
using test::writeSkillFolder;

// Puts the origin into the description, so a merge check can tell which of several skills with the
// same name survived.
SkillMetadata skill(const std::string& name, const std::string& origin = "") {
  return SkillMetadata::make(std::nullopt, name, "T", origin);
}

TEST(SkillScanner, ThePrimaryDirectoryHidesALegacySkillOfTheSameName) {
  const auto project = test::makeTempDirectory("project");
  writeSkillFolder(project / ".kivo/skills", "review", skillMetadataJSON("review", "Primary"));
  writeSkillFolder(project / ".agent/skills", "review", skillMetadataJSON("review", "Legacy"));
  writeSkillFolder(project / ".agent/skills", "alpha", skillMetadataJSON("alpha"));
  writeSkillFolder(project / ".agent/skills", "Zed", skillMetadataJSON("Zed"));

  const auto skills = SkillScanner().scan(project.string());
  // The order goes by character code, so the capital Z comes before the lower-case names.
  EXPECT_EQ(skillNames(skills), (Names{"Zed", "alpha", "review"}));
  EXPECT_EQ(skills[2].title, "Primary");
}

TEST(SkillSources, TheCatalogCapsAndSortsAndTheMergeLetsProjectSkillsWin) {
  const auto resources = test::makeTempDirectory("bundle");
  for (const auto* name : {"e", "b", "d", "a", "c"})
    writeSkillFolder(resources / "Builtin", name, skillMetadataJSON(name));
  // The cap applies in listing order, before the sort.
  const auto capped = skillNames(BuiltinSkillCatalog(resources, "Builtin", 3).loadSkills());
  // Directory listing order depends on the file system, so the test checks how many names are left
  // and that they are sorted, not which ones they are.
  EXPECT_EQ(capped.size(), 3u);
  EXPECT_TRUE(std::is_sorted(capped.begin(), capped.end()));
  EXPECT_EQ(BuiltinSkillCatalog(resources, "Builtin").loadSkills().size(), 5u);
  EXPECT_TRUE(BuiltinSkillCatalog(std::nullopt, "Builtin").loadSkills().empty());
  EXPECT_TRUE(BuiltinSkillCatalog(resources, "Missing").loadSkills().empty());

  // Three base and two project skills give four: the project's a replaces the base a. The two base
  // skills named b are both kept, in their given order, since duplicates within the base are not
  // removed.
  const auto merged = SkillMergePolicy::merge({skill("b", "base"), skill("a", "base"), skill("b", "base again")},
                                              {skill("c", "project"), skill("a", "project")});
  ASSERT_EQ(skillNames(merged), (Names{"a", "b", "b", "c"}));
  EXPECT_EQ(merged[0].description, "project");
  EXPECT_EQ(merged[2].description, "base again");
}

// Names its skill after the number of scans so far, so own-1 returned twice proves a cache hit and
// own-2 a new scan.
class CountingScanner final : public SkillScanning {
 public:
  std::vector<SkillMetadata> scan(const std::string& projectPath) const override {
    scanned.push_back(projectPath);
    return {skill("own-" + std::to_string(scanned.size()))};
  }
  mutable Names scanned;
};

class FixedCatalog final : public BuiltinSkillProviding {
 public:
  std::vector<SkillMetadata> loadSkills() const override {
    ++loads;
    return skills;
  }
  std::vector<SkillMetadata> skills;
  mutable int loads = 0;
};

class SkillServiceTest : public ::testing::Test {
 protected:
  std::vector<SkillMetadata> skills(const std::string& path, std::vector<SkillMetadata> base = {}) {
    return test::await(mainActor, service->skills(path, std::move(base)));
  }
  Names keys() { return test::await(mainActor, service->cacheKeys()); }

  platform::async::ScopedMainActor mainActor;
  // The service reads this member through its clock callback, so adding to it ages the cached
  // entries without waiting.
  Date now = Date::fromTimeIntervalSince1970(1'700'000'000);
  std::shared_ptr<CountingScanner> scanner = std::make_shared<CountingScanner>();
  std::shared_ptr<FixedCatalog> catalog = std::make_shared<FixedCatalog>();
  std::shared_ptr<SkillService> service =
      std::make_shared<SkillService>(30.0, 50, scanner, catalog, [this] { return now; });
};

TEST_F(SkillServiceTest, ABlankPathGivesTheBaseAsItIsWithoutTouchingTheCache) {
  const std::vector<SkillMetadata> base{skill("z"), skill("a")};
  // The base comes back as z, a: a blank path skips the merge and with it the sorting.
  EXPECT_EQ(skills(" \n", base), base);
  EXPECT_TRUE(scanner->scanned.empty());
  EXPECT_TRUE(keys().empty());
}

TEST_F(SkillServiceTest, EntriesAreKeyedByTheTrimmedPathAndLastThirtySeconds) {
  EXPECT_EQ(skillNames(skills("/p", {skill("base")})), (Names{"base", "own-1"}));
  now += 29.9;
  // This call passes no base and gets none back, so the cache holds just the project's own skills
  // and the base is merged in anew on each call.
  EXPECT_EQ(skillNames(skills("  /p\n")), (Names{"own-1"}));
  EXPECT_EQ(scanner->scanned, (Names{"/p"}));
  // Brings the age to 30 seconds, at which the entry already counts as expired.
  now += 0.1;
  EXPECT_EQ(skillNames(skills("/p")), (Names{"own-2"}));

  // Unlike lookup, invalidation does not trim: " /p" matches no key and the entry stays. Callers
  // must pass the path already trimmed.
  test::await(mainActor, service->invalidate(" /p"));
  EXPECT_EQ(skillNames(skills("/p")), (Names{"own-2"}));
  test::await(mainActor, service->invalidate("/p"));
  EXPECT_EQ(skillNames(skills("/p")), (Names{"own-3"}));
  EXPECT_EQ(scanner->scanned, (Names{"/p", "/p", "/p"}));
}

TEST_F(SkillServiceTest, AFullTableLosesItsOlderHalfBeforeANewProjectIsStored) {
  // The built-in list is cached even when empty, and its entry takes one of the 50 places.
  EXPECT_TRUE(test::await(mainActor, service->builtinSkills()).empty());
  EXPECT_TRUE(test::await(mainActor, service->builtinSkills()).empty());
  EXPECT_EQ(catalog->loads, 1);
  for (int index = 0; index < 49; ++index) {
    // Gives each entry its own age, so it is certain which ones are the oldest.
    now += 1;
    skills("/p" + std::to_string(index));
  }
  // The built-in entry and the first projects are past 30 seconds by now but still present; expiry
  // alone does not remove them.
  ASSERT_EQ(keys().size(), 50u);
  // Storing a 51st key first drops the 25 oldest: the built-in entry and /p0 to /p23. The 25 from
  // /p24 to /p48 stay, and /new makes 26.
  skills("/new");
  const auto left = keys();
  EXPECT_EQ(left.size(), 26u);
  for (const auto* gone : {SkillService::builtinKey, "/p0", "/p23"})
    EXPECT_EQ(std::count(left.begin(), left.end(), gone), 0) << gone;
  for (const auto* kept : {"/p24", "/p48", "/new"}) EXPECT_EQ(std::count(left.begin(), left.end(), kept), 1) << kept;

  test::await(mainActor, service->invalidateAll());
  EXPECT_TRUE(keys().empty());
}

}  // namespace
}  // namespace kivo::plugin_skill
