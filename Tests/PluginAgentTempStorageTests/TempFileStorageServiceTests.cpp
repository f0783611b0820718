/*
 * Exercises the storage service and its settings store against real files in temporary
 * directories. The service gets its folder and a callback that supplies the retention in days, and
 * the tests show that reading, writing and listing all consult that callback first. Reading also
 * purges expired files beforehand, so a failure in the settings or in the purge surfaces from an
 * operation on an unrelated file. Errors are compared as text, by whole message or by prefix where
 * the rest comes from elsewhere.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Platform/Defaults/PropertyList.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "PluginAgentTempStorage/TempFileStorageService.hpp"
#include "PluginAgentTempStorage/TempStorageSettings.hpp"
#include "Support/TestEnvironment.hpp"

namespace {

namespace fs = std::filesystem;
namespace defaults = kivo::platform::defaults;
using namespace kivo::plugin_agent_temp_storage;
using Clock = std::chrono::system_clock;
using namespace std::chrono_literals;

void writeText(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// Splits the time into whole seconds and remaining nanoseconds, so 1500000000 ns becomes 1 s and
// 500000000 ns. The time must not lie before the epoch, since the remainder would be negative. A
// failed assertion leaves only this helper, and the calling test goes on.
void setModified(const fs::path& file, Clock::time_point when) {
  const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
  const struct timespec times[2] = {{since / 1000000000, since % 1000000000}, {since / 1000000000, since % 1000000000}};
  // The flag makes the call change a symbolic link itself and not its target.
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// The service's callback captures this object and reads days whenever it is called, so an instance
// must stay where it was built. Both root and days are declared before the service that depends on
// them.
struct Storage {
  fs::path root = kivo::test::makeTempDirectory("temp-storage");
  std::int64_t days = 7;
  TempFileStorageService service{root / "files", [this] { return days; }};
  fs::path files() const { return root / "files"; }
};

// Returns the message of a thrown std::exception, or a fixed text when nothing was thrown, so
// success and failure compare as plain strings. Other thrown types pass through.
std::string errorText(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "no error";
}

TEST(TempFileStorageService, ConfinesNames) {
  Storage storage;
  const std::string invalid = "Filename must be a non-empty relative path.";
  const std::string traversal = "Filename must stay within the temp storage directory.";
  // An empty second value means that the name is accepted. A name of blanks alone is invalid, but
  // " /x" is accepted because it is relative and starts with a folder named by one space. "a/.."
  // is refused although it would lead back to the storage folder itself.
  const std::vector<std::pair<std::string, std::string>> cases{{"", invalid},
                                                               {"   ", invalid},
                                                               {"\n", invalid},
                                                               {"/etc/passwd", invalid},
                                                               {"../x", traversal},
                                                               {"a/../b", traversal},
                                                               {"a/..", traversal},
                                                               {"report.md", ""},
                                                               {"exports/data.json", ""},
                                                               {"./a.txt", ""},
                                                               {" /x", ""},
                                                               {".", ""}};
  for (const auto& [name, expected] : cases) {
    const std::string text = errorText([&] { storage.service.resolvedFileURL(name); });
    // The quotes around the name keep the blank cases recognizable in a failure message.
    EXPECT_EQ(text, expected.empty() ? "no error" : expected) << "name '" << name << "'";
  }
  // A leading "./" vanishes from the result, and "." alone yields the storage folder.
  EXPECT_EQ(storage.service.resolvedFileURL("./a.txt"), storage.files() / "a.txt");
  EXPECT_EQ(storage.service.resolvedFileURL(" /x"), storage.files() / " " / "x");
  EXPECT_EQ(storage.service.resolvedFileURL("."), storage.files());
}

TEST(TempFileStorageService, LinkLeadingOutsideIsRefusedForReadAndWrite) {
  Storage storage;
  const fs::path outside = kivo::test::makeTempDirectory("temp-outside");
  // The test has not created the files folder itself; the link can be placed there because
  // building the service already did so.
  fs::create_directory_symlink(outside, storage.files() / "out");
  const std::string traversal = "Filename must stay within the temp storage directory.";
  // The target does not exist yet, so checking the final file alone would not reveal that its
  // parent is a link to another directory.
  EXPECT_EQ(errorText([&] { storage.service.writeFile("out/f.txt", "x"); }), traversal);
  EXPECT_FALSE(fs::exists(outside / "f.txt"));
  // With a real file behind the link, reading and overwriting must fail with the same message as
  // before, not succeed or report a missing file.
  writeText(outside / "f.txt", "secret");
  EXPECT_EQ(errorText([&] { storage.service.readFile("out/f.txt"); }), traversal);
  EXPECT_EQ(errorText([&] { storage.service.writeFile("out/f.txt", "x"); }), traversal);
  // Neither "new" nor "deeper.txt" exists, so the link has to be noticed in the part of the path
  // that does.
  EXPECT_EQ(errorText([&] { storage.service.readFile("out/new/deeper.txt"); }), traversal);
}

TEST(TempFileStorageService, WritesReadsAndReportsMissingFiles) {
  Storage storage;
  const std::string path = storage.service.writeFile("exports/data.json", "{\"a\":1}");
  EXPECT_EQ(path, (storage.files() / "exports" / "data.json").string());
  EXPECT_EQ(storage.service.readFile("exports/data.json"), "{\"a\":1}");
  // Masking with all permission bits includes the set-id and sticky bits, so the file must have
  // exactly mode 0600 and the created folder exactly 0700.
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(storage.files() / "exports").permissions() & fs::perms::all, fs::perms::owner_all);
  // Empty content is a valid write and must replace the earlier text completely.
  storage.service.writeFile("exports/data.json", "");
  EXPECT_EQ(storage.service.readFile("exports/data.json"), "");
  EXPECT_EQ(errorText([&] { storage.service.readFile("missing.txt"); }), "Temp file not found: missing.txt");
  // A folder exists but cannot be read as a file, so the error differs from the one for a missing
  // file. Searching backwards from position 0 tests for a prefix and leaves the cause open.
  EXPECT_EQ(errorText([&] { storage.service.readFile("exports"); }).rfind("Failed to read temp file: ", 0), 0u);
  // The storage folder may disappear while the service lives; the next write has to create it
  // again.
  fs::remove_all(storage.files());
  storage.service.writeFile("again.txt", "back");
  EXPECT_EQ(storage.service.readFile("again.txt"), "back");
}

TEST(TempFileStorageService, PurgesByCalendarDaysAndKeepsFolders) {
  Storage storage;
  // One instant serves for all file dates and for the purge, so the time the test takes cannot
  // move a file across the limit.
  const auto now = Clock::now();
  writeText(storage.files() / "old.txt", "o");
  writeText(storage.files() / "sub" / "older.txt", "o");
  writeText(storage.files() / "recent.txt", "r");
  writeText(storage.files() / ".notes", "n");
  writeText(storage.files() / "edge.txt", "e");
  // One minute beyond seven days of 24 hours, against one hour short of them for recent.txt below.
  setModified(storage.files() / "old.txt", now - 7 * 24h - 1min);
  setModified(storage.files() / "sub" / "older.txt", now - 30 * 24h);
  setModified(storage.files() / ".notes", now - 8 * 24h);
  setModified(storage.files() / "recent.txt", now - 6 * 24h - 23h);
  // Lies exactly on the limit, because it comes from the calendar calculation and not from 7 *
  // 24h, which differs when a clock change falls within the week. The file survives, so only
  // strictly older files expire.
  setModified(storage.files() / "edge.txt", *subtractingCalendarDays(now, 7));
  storage.service.purgeExpiredFiles(now);
  EXPECT_FALSE(fs::exists(storage.files() / "old.txt"));
  EXPECT_FALSE(fs::exists(storage.files() / "sub" / "older.txt"));
  // A leading dot does not exempt a file from the purge.
  EXPECT_FALSE(fs::exists(storage.files() / ".notes"));
  EXPECT_TRUE(fs::exists(storage.files() / "recent.txt"));
  EXPECT_TRUE(fs::exists(storage.files() / "edge.txt"));
  // The folder lost its only file and is still kept.
  EXPECT_TRUE(fs::is_directory(storage.files() / "sub"));
}

TEST(TempFileStorageService, CalendarDaysFollowDaylightSavingChanges) {
  const kivo::test::ScopedTimeZone zone("Europe/Berlin");
  // 2026-03-29 12:00 local (summer time) is 10:00Z; the same time a day earlier, in winter time, is 11:00Z.
  const auto now = Clock::from_time_t(1774778400);
  // The clocks skip an hour in the night between, so one calendar day back is only 23 hours.
  // Subtracting 24 hours would give 11:00 local time and not 12:00.
  EXPECT_EQ(*subtractingCalendarDays(now, 1), now - 23h);
}

TEST(TempFileStorageService, UndeletableFileFailsThePurgeButOthersAreGone) {
  // A file the system refuses to delete, also to a process that may delete anything.
  const auto refuseStuck = [](const fs::path& file, std::error_code& error) {
    // Follows the convention of fs::remove, which reports a failure through the error code and
    // returns false. Only the one file name is refused; every other deletion really happens.
    if (file.filename() != "stuck.txt") return fs::remove(file, error);
    error = std::make_error_code(std::errc::operation_not_permitted);
    return false;
  };
  const fs::path root = kivo::test::makeTempDirectory("temp-storage");
  // The third argument replaces the deletion step, which makes the failure independent of the
  // rights of the user running the tests.
  TempFileStorageService service(root / "files", [] { return std::int64_t{7}; }, refuseStuck);
  const auto now = Clock::now();
  for (const char* name : {"locked/stuck.txt", "gone.txt", "sub/also-gone.txt"}) {
    writeText(root / "files" / name, "x");
    setModified(root / "files" / name, now - 10 * 24h);
  }
  writeText(root / "files" / "kept.txt", "k");
  // The requested file is recent and readable, yet the read fails because the purge before it
  // could not finish. The message gives the file name without its folder "locked".
  EXPECT_EQ(errorText([&] { service.readFile("kept.txt"); }),
            "Failed to delete expired temp files: stuck.txt (Operation not permitted)");
  EXPECT_TRUE(fs::exists(root / "files" / "locked" / "stuck.txt"));
  // The purge goes on past the refused file and reports the failure at the end, so the other
  // expired files are gone.
  EXPECT_FALSE(fs::exists(root / "files" / "gone.txt"));
  EXPECT_FALSE(fs::exists(root / "files" / "sub" / "also-gone.txt"));
  EXPECT_TRUE(fs::exists(root / "files" / "kept.txt"));
}

TEST(TempFileStorageService, ListsNewestFirstWithLinkNames) {
  Storage storage;
  EXPECT_TRUE(storage.service.listFiles().empty());
  const auto now = Clock::now();
  const fs::path outside = kivo::test::makeTempDirectory("temp-outside");
  writeText(outside / "far.txt", "far");
  writeText(storage.files() / "real.txt", "12345");
  // A relative target is resolved from the folder that holds the link, so this one points at
  // real.txt beside it.
  fs::create_symlink("real.txt", storage.files() / "alias.txt");
  fs::create_symlink(outside / "far.txt", storage.files() / "far-link.txt");
  writeText(storage.files() / "dir" / "b.txt", "b");
  writeText(storage.files() / "dir" / "c.txt", "c");
  setModified(storage.files() / "real.txt", now - 1h);
  setModified(storage.files() / "dir" / "b.txt", now - 2h);
  setModified(storage.files() / "dir" / "c.txt", now - 2h);
  const auto files = storage.service.listFiles();
  // Three regular files and two links are counted; the folder "dir" is not an entry.
  ASSERT_EQ(files.size(), 5u);
  std::vector<std::string> names;
  for (const auto& file : files) names.push_back(file.name);
  // Searches by path because the link and its target are both listed under the name real.txt.
  const auto alias = std::find_if(files.begin(), files.end(), [&](const TempFileInfo& file) {
    return file.path == (storage.files() / "alias.txt").string();
  });
  ASSERT_NE(alias, files.end());
  // A link to a file inside the storage takes the name and size of its target, here the 5 bytes of
  // "12345", but keeps its own path.
  EXPECT_EQ(alias->name, "real.txt");
  EXPECT_EQ(alias->size, 5);
  // The target of this link lies outside the storage, so the entry keeps the link's own name.
  EXPECT_NE(std::find(names.begin(), names.end(), "far-link.txt"), names.end());
  for (std::size_t index = 1; index < files.size(); ++index)
    EXPECT_GE(files[index - 1].modifiedAt, files[index].modifiedAt);
  // The two files of equal date keep the order in which the walk met them.
  std::vector<std::string> walked;
  // Directory order is unspecified, so the expected order comes from a walk of the same folder and
  // not from the alphabet.
  for (const auto& entry : fs::directory_iterator(storage.files() / "dir"))
    walked.push_back("dir/" + entry.path().filename().string());
  // These two are the oldest files at two hours, which puts them at positions 3 and 4 of the five.
  EXPECT_EQ((std::vector<std::string>{names[3], names[4]}), walked);
}

TEST(TempStorageSettings, ReadsTheRetention) {
  const fs::path directory = kivo::test::makeTempDirectory("temp-settings");
  AgentTempStoragePluginLocalStore store(directory);
  // No settings file exists yet, so the default of 7 applies.
  EXPECT_EQ(store.retentionDays(), 7);
  // Only a positive whole number counts: 3.0 is taken as 3, while zero, negative, fractional and
  // text values fall back to 7.
  const std::vector<std::pair<defaults::DefaultsValue, std::int64_t>> cases{
      {defaults::DefaultsValue(30), 30},  {defaults::DefaultsValue(0), 7},   {defaults::DefaultsValue(-5), 7},
      {defaults::DefaultsValue("10"), 7}, {defaults::DefaultsValue(3.0), 3}, {defaults::DefaultsValue(2.5), 7}};
  for (const auto& [value, expected] : cases) {
    store.saveSettings({{retentionDaysKey, value}, {"other", defaults::DefaultsValue(true)}});
    EXPECT_EQ(store.retentionDays(), expected);
  }
  // Changes the retention alone; the unrelated key saved by the last round must survive.
  store.storeRetentionDays(12);
  const auto settings = store.loadSettings();
  EXPECT_EQ(settings.at(retentionDaysKey), defaults::DefaultsValue(12));
  EXPECT_EQ(settings.at("other"), defaults::DefaultsValue(true));
}

TEST(TempStorageSettings, UnreadableSettingsStopEveryOperation) {
  Storage storage;
  AgentTempStoragePluginLocalStore store(storage.root);
  TempFileStorageService service(storage.files(), [&] { return store.retentionDays(); });
  // A valid property list whose root is an array, so parsing succeeds and the check for a
  // dictionary is what fails.
  defaults::writePropertyListFile(store.fileURL(), defaults::DefaultsValue(defaults::DefaultsArray{}));
  const std::string notDictionary = "Failed to read temp storage settings: settings.plist is not a dictionary";
  EXPECT_EQ(errorText([&] { store.retentionDays(); }), notDictionary);
  EXPECT_EQ(errorText([&] { service.writeFile("a.txt", "x"); }), notDictionary);
  EXPECT_EQ(errorText([&] { service.listFiles(); }), notDictionary);
  // This variant swallows the error that retentionDays throws and answers with the default.
  EXPECT_EQ(store.retentionDaysOrDefault(), 7);
  // Now the parsing itself fails; only the prefix is compared, since the detail behind it belongs
  // to the parser.
  writeText(store.fileURL(), "not a property list");
  EXPECT_EQ(errorText([&] { service.readFile("a.txt"); }).rfind("Failed to read temp storage settings: ", 0), 0u);
  // The earlier write failed before it created its file, so the retention is read ahead of any
  // change on disk.
  EXPECT_FALSE(fs::exists(storage.files() / "a.txt"));
}

}  // namespace
