/*
 * Exercises the file service behind the plan tools on real folders: how names are checked, what
 * links may do, which permissions are set and when old plans expire. A name is first checked as
 * text, then its resolved location must lie inside the plan folder, and only then is a file
 * touched. Expired plans are removed before an operation does its work, so tests change
 * modification times after their last write. Retention comes from a number given to the
 * constructor or, without one, from the settings store.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Platform/Foundation/Date.hpp"
#include "PluginAgentPlanStorage/AgentPlanStorageSettings.hpp"
#include "PluginAgentPlanStorage/PlanFileStorageService.hpp"
#include "Support/TestEnvironment.hpp"

namespace {

namespace fs = std::filesystem;
using kivo::platform::foundation::Date;
using kivo::plugin_agent_plan_storage::AgentPlanStoragePluginLocalStore;
using kivo::plugin_agent_plan_storage::PlanFileStorageError;
using kivo::plugin_agent_plan_storage::PlanFileStorageService;
using Kind = PlanFileStorageError::Kind;

// Members are initialised in the order declared, so root must come first and settings before
// service. The tests put files and links straight into dir, relying on the service having created
// that folder.
struct StorageFixture {
  fs::path root = kivo::test::makeTempDirectory("plans");
  std::shared_ptr<AgentPlanStoragePluginLocalStore> settings = std::make_shared<AgentPlanStoragePluginLocalStore>(root);
  PlanFileStorageService service{root / "plans", std::nullopt, settings};
  fs::path dir = root / "plans";
};

// Turns the outcome of a call into text that can be compared. Another kind of exception is not
// caught here and fails the test.
template <class Body>
std::string errorOf(Body body) {
  try {
    body();
  } catch (const PlanFileStorageError& error) {
    return error.description();
  }
  return "no error";
}

// Cuts the date down to whole seconds and zeroes the nanoseconds, so a comparison with a cut-off
// in whole seconds is exact.
void setModified(const fs::path& file, Date date) {
  double seconds = date.timeIntervalSince1970();
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(seconds);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// The order decides which message a name with several faults gets. Three spaces count as empty,
// not as padded, and " /x" is reported for its leading space because it does not start with a
// slash. A non-breaking space counts as whitespace too. A ".." part is refused even where the path
// would stay inside, as in "a/../b".
TEST(PlanFileStorageService, NameChecksComeInOrder) {
  StorageFixture f;
  const std::string relative = "Plan filename must be a non-empty relative path.";
  const std::string blanks = "Plan filename must not start or end with whitespace.";
  const std::string outside = "Plan filename must stay within the plan storage directory.";
  const std::pair<std::string, std::string> cases[] = {
      {"", relative},       {"   ", relative},     {"/etc/passwd", relative}, {" plan.md", blanks},
      {"plan.md ", blanks}, {"plan.md\n", blanks}, {" /x", blanks},           {"\u00a0p.md", blanks},
      {"../x", outside},    {"a/../b", outside},   {"a/..", outside},
  };
  for (const auto& [name, text] : cases) {
    EXPECT_EQ(errorOf([&] { f.service.resolvedPlanURL(name); }), text) << name;
    EXPECT_EQ(errorOf([&] { f.service.writePlan(name, "x"); }), text) << name;
  }
  EXPECT_EQ(f.service.resolvedPlanURL("./plan.md"), f.service.resolvedPlanURL("plan.md"));
  // The folder itself is a valid name at this stage; reading or deleting it fails later because it
  // is not a regular file.
  EXPECT_EQ(f.service.resolvedPlanURL("."), f.dir);
}

TEST(PlanFileStorageService, LinkOutOfTheFolderIsRefusedForEveryOperation) {
  StorageFixture f;
  auto elsewhere = kivo::test::makeTempDirectory("elsewhere");
  std::ofstream(elsewhere / "x.md") << "secret";
  fs::create_directory_symlink(elsewhere, f.dir / "out");
  const std::string outside = "Plan filename must stay within the plan storage directory.";
  EXPECT_EQ(errorOf([&] { f.service.writePlan("out/x.md", "new"); }), outside);
  EXPECT_EQ(errorOf([&] { f.service.readPlan("out/x.md"); }), outside);
  EXPECT_EQ(errorOf([&] { f.service.deletePlan("out/x.md"); }), outside);
  // The target does not exist yet, so the check has to resolve the linked parent folder as well as
  // existing files.
  EXPECT_EQ(errorOf([&] { f.service.writePlan("out/new.md", "new"); }), outside);
  EXPECT_TRUE(fs::exists(elsewhere / "x.md"));
  EXPECT_FALSE(fs::exists(elsewhere / "new.md"));
  EXPECT_TRUE(f.service.listPlans().empty());  // the file behind the link is not a plan
}

TEST(PlanFileStorageService, WritesReadsListsAndDeletesPrivately) {
  StorageFixture f;
  auto path = f.service.writePlan("tasks/current.md", "# Plan\n");
  EXPECT_EQ(path, (f.dir / "tasks/current.md").string());
  EXPECT_EQ(f.service.readPlan("tasks/current.md"), "# Plan\n");
  // Masking with perms::all leaves the nine access bits: 0600 for the file and 0700 for its
  // folders, including the one created on the way.
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(f.dir / "tasks").permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(f.dir).permissions() & fs::perms::all, fs::perms::owner_all);

  f.service.writePlan(".notes.md", "hidden");
  // Moved a minute back so that the newest-first order is certain even if both writes fall on the
  // same timestamp.
  setModified(f.dir / "tasks/current.md", Date::now().addingTimeInterval(-60));
  auto plans = f.service.listPlans();
  ASSERT_EQ(plans.size(), 2u);
  EXPECT_EQ(plans[0].name, ".notes.md");
  EXPECT_EQ(plans[0].size, 6);
  EXPECT_EQ(plans[1].name, "tasks/current.md");
  EXPECT_EQ(plans[1].path, path);

  f.service.writePlan("tasks/current.md", "v2");  // replaced and moved to the top
  plans = f.service.listPlans();
  EXPECT_EQ(plans[0].name, "tasks/current.md");
  EXPECT_EQ(f.service.readPlan("tasks/current.md"), "v2");

  EXPECT_EQ(errorOf([&] { f.service.readPlan("."); }), "Plan path is not a regular file: .");
  EXPECT_EQ(errorOf([&] { f.service.deletePlan("."); }), "Plan path is not a regular file: .");
  EXPECT_EQ(errorOf([&] { f.service.deletePlan("tasks"); }), "Plan path is not a regular file: tasks");
  EXPECT_EQ(errorOf([&] { f.service.readPlan("missing.md"); }), "Plan file not found: missing.md");
  EXPECT_EQ(errorOf([&] { f.service.deletePlan("missing.md"); }), "Plan file not found: missing.md");

  f.service.deletePlan("tasks/current.md");
  EXPECT_FALSE(fs::exists(f.dir / "tasks/current.md"));
  EXPECT_TRUE(fs::is_directory(f.dir / "tasks"));
}

// Bytes that are not UTF-8 make a read fail instead of returning altered text. Links that stay
// inside the folder are allowed, and deleting one removes the link itself.
TEST(PlanFileStorageService, BadTextAndLinksInsideTheFolder) {
  StorageFixture f;
  std::ofstream(f.dir / "bad.md") << "\xff\xfe";
  EXPECT_TRUE(errorOf([&] { f.service.readPlan("bad.md"); }).starts_with("Failed to read plan file: "));

  fs::create_symlink(f.dir / "gone.md", f.dir / "dangling.md");
  f.service.deletePlan("dangling.md");
  // Looks at the link without following it; a plain exists() would be false for a dangling link
  // even before the deletion.
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(f.dir / "dangling.md")));

  f.service.writePlan("target.md", "t");
  fs::create_symlink(f.dir / "target.md", f.dir / "alias.md");
  auto plans = f.service.listPlans();
  std::vector<std::string> aliasNames;
  for (const auto& plan : plans) {
    if (plan.path == (f.dir / "alias.md").string()) aliasNames.push_back(plan.name);
  }
  // For a link, path keeps the link's own location while name is taken from the resolved target.
  EXPECT_EQ(aliasNames, std::vector<std::string>{"target.md"});
  f.service.deletePlan("alias.md");  // the link goes, its target stays
  EXPECT_TRUE(fs::exists(f.dir / "target.md"));
}

TEST(PlanFileStorageService, ExpiryByCalendarDaysBeforeEveryOperation) {
  StorageFixture f;
  EXPECT_EQ(f.service.retentionDays(), 30);
  auto now = Date::now();
  f.service.writePlan("old.md", "o");
  f.service.writePlan("edge.md", "e");
  f.service.writePlan("fresh.md", "f");
  setModified(f.dir / "old.md", now.addingTimeInterval(-31 * 86400.0));
  setModified(f.dir / "fresh.md", now.addingTimeInterval(-29 * 86400.0));
  fs::create_directory(f.dir / "empty");

  // Retention of 2 days, read afresh from the settings file.
  f.settings->setRetentionDays(2);
  EXPECT_EQ(f.service.retentionDays(), 2);
  // A negative stored value falls back to the default of 30. Asking for the retention does not
  // delete anything: fresh.md, 29 days old, survives the moment when it was 2.
  f.settings->setRetentionDays(-5);
  EXPECT_EQ(f.service.retentionDays(), 30);

  EXPECT_EQ(errorOf([&] { f.service.readPlan("old.md"); }), "Plan file not found: old.md");
  EXPECT_EQ(f.service.readPlan("fresh.md"), "f");

  // A file modified exactly at the cut-off stays; one second earlier goes.
  std::tm local{};
  auto seconds = static_cast<time_t>(now.timeIntervalSince1970());
  localtime_r(&seconds, &local);
  // The day may drop to zero or below; mktime carries it into the previous month. With tm_isdst at
  // -1 it also works out daylight saving for the resulting day, so the hour of the clock stays the
  // same.
  local.tm_mday -= 30;
  local.tm_isdst = -1;
  auto cutOff = Date::fromTimeIntervalSince1970(static_cast<double>(std::mktime(&local)));
  auto fixedNow = Date::fromTimeIntervalSince1970(static_cast<double>(seconds));
  setModified(f.dir / "edge.md", cutOff);
  EXPECT_EQ(f.service.removeExpiredPlans(fixedNow), 0);
  setModified(f.dir / "edge.md", cutOff.addingTimeInterval(-1));
  EXPECT_EQ(f.service.removeExpiredPlans(fixedNow), 1);
  EXPECT_TRUE(fs::is_directory(f.dir / "empty"));

  // A number given to the constructor wins over the stored one and is raised to at least 1; the
  // settings still hold -5, which would give 30.
  PlanFileStorageService fixed(f.dir, 0, f.settings);
  EXPECT_EQ(fixed.retentionDays(), 1);
}

TEST(PlanFileStorageService, DaylightSavingDayIsOneCalendarDay) {
  StorageFixture f;
  const kivo::test::ScopedTimeZone zone("Europe/Berlin");
  PlanFileStorageService oneDay(f.dir, 1, f.settings);
  // 2026-03-29 12:00 CEST; a day earlier is 2026-03-28 12:00 CET, 23 hours before.
  auto now = Date::fromTimeIntervalSince1970(1774778400.0);
  // Written directly, because writePlan would first run a cleanup against the real clock.
  std::ofstream(f.dir / "a.md") << "a";
  setModified(f.dir / "a.md", now.addingTimeInterval(-23 * 3600.0));
  EXPECT_EQ(oneDay.removeExpiredPlans(now), 0);
  // At 23 hours and one second the file is past the calendar day but still younger than 86400
  // seconds, so counting fixed 24-hour days would keep it.
  setModified(f.dir / "a.md", now.addingTimeInterval(-23 * 3600.0 - 1));
  EXPECT_EQ(oneDay.removeExpiredPlans(now), 1);
}

}  // namespace
