// The diagnostics archive read back with libzip.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <zip.h>

#include <fstream>
#include <set>

#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "PluginFileLog/DiagnosticsArchiveBuilder.hpp"
#include "PluginFileLog/FileLogCoordinator.hpp"
#include "Support/AwaitTask.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::plugin_file_log {
namespace {

namespace fs = std::filesystem;
namespace json = platform::json;
using platform::foundation::Date;

// The names of the archive's entries and the text of those that are files.
std::map<std::string, std::string> entriesOf(const fs::path& archivePath) {
  int error = 0;
  zip_t* archive = zip_open(archivePath.c_str(), ZIP_RDONLY, &error);
  EXPECT_NE(archive, nullptr) << error;
  std::map<std::string, std::string> entries;
  // An archive that cannot be opened gives an empty map, and the caller's comparisons then fail on
  // missing entries.
  if (archive == nullptr) return entries;
  for (zip_int64_t index = 0; index < zip_get_num_entries(archive, 0); ++index) {
    zip_stat_t stat;
    zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat);
    // The size is the unpacked one. A folder's entry has none, so it stays in the map with an
    // empty text and is known by the slash that ends its name.
    std::string content(stat.size, '\0');
    if (zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0)) {
      zip_fread(file, content.data(), stat.size);
      zip_fclose(file);
    }
    // The name belongs to the archive, so it is copied into the map before zip_close releases it.
    entries[stat.name] = content;
  }
  zip_close(archive);
  return entries;
}

// The first key in the map's order stands for all of them: the text up to and including its first
// slash is the top folder. A name without a slash gives an empty string, because npos + 1 wraps to
// 0.
std::string topFolder(const std::map<std::string, std::string>& entries) {
  return entries.empty() ? std::string() : entries.begin()->first.substr(0, entries.begin()->first.find('/') + 1);
}

TEST(DiagnosticsArchiveTests, OneTopFolderWithTheLogFilesAndAManifest) {
  const fs::path logs = test::makeTempDirectory("logs");
  const fs::path temporary = test::makeTempDirectory("temporary");
  // Each file holds its own name, so a copied entry can be told by its content. The suffix counts
  // in either case, while the hidden file and the text file must stay out of the archive.
  for (const char* name : {"a.log", "B.LOG", ".hidden.log", "notes.txt"}) std::ofstream(logs / name) << name;
  const Date now = Date::now();

  // The moment is passed in, so the test can work out the file name and the manifest's date
  // itself. The two empty facts are what makes the version and the build "unknown" further down.
  const auto archive = buildDiagnosticsArchive(logs, {std::nullopt, std::nullopt}, now, temporary);
  EXPECT_EQ(archive.filename, "Kivo-Diagnostics-" + localTimeText(now, "%Y-%m-%d_%H-%M-%S") + ".zip");
  EXPECT_EQ(archive.url, temporary / archive.filename);
  struct stat attributes {};
  ASSERT_EQ(::stat(archive.url.c_str(), &attributes), 0);
  // The mask leaves only the permission bits: the owner may read and write, and nobody else has
  // access.
  EXPECT_EQ(attributes.st_mode & 0777, 0600u);
  // The staging folder and the zip writer's own file are gone: only the archive is left.
  EXPECT_EQ(std::distance(fs::directory_iterator(temporary), fs::directory_iterator()), 1);

  const auto entries = entriesOf(archive.url);
  const std::string top = topFolder(entries);
  // The prefix has 16 characters, followed by 36 that differ from run to run and a slash, 53
  // together. Only the length can be checked in advance, so the later names are built from the
  // folder found.
  EXPECT_EQ(top.size(), std::string("KivoDiagnostics-").size() + 36 + 1);
  std::set<std::string> names;
  for (const auto& [name, content] : entries) names.insert(name);
  // The folders are entries in their own right, not just parts of the files' names.
  EXPECT_EQ(names,
            (std::set<std::string>{top, top + "logs/", top + "logs/B.LOG", top + "logs/a.log", top + "manifest.json"}));
  EXPECT_EQ(entries.at(top + "logs/a.log"), "a.log");

  const json::Json manifest = json::parse(entries.at(top + "manifest.json"));
  std::vector<std::string> keys;
  for (const auto& [key, value] : manifest.items()) keys.push_back(key);
  // The list is compared whole, so a field added to the manifest has to be added here as well.
  EXPECT_EQ(keys, (std::vector<std::string>{"architecture", "build", "environment", "exportedAt", "logFileCount",
                                            "operatingSystem", "processID", "version"}));
  const auto read = json::decode<DiagnosticManifest>(manifest);
  EXPECT_EQ(read.version, "unknown");
  EXPECT_EQ(read.build, "unknown");
  EXPECT_EQ(read.environment, "Production");
  EXPECT_EQ(read.logFileCount, 2);
  EXPECT_EQ(read.processID, ::getpid());
  EXPECT_EQ(read.exportedAt.iso8601String(), now.iso8601String());
  EXPECT_FALSE(read.operatingSystem.empty());

  // The expected architecture comes from the running machine. Only aarch64 is renamed, to arm64; a
  // name such as x86_64 is kept as it is.
  struct utsname names_ {};
  ASSERT_EQ(::uname(&names_), 0);
  EXPECT_EQ(read.architecture, std::string(names_.machine) == "aarch64" ? "arm64" : names_.machine);
}

TEST(DiagnosticsArchiveTests, WithoutLogsTheFolderIsEmptyAndAnEarlierArchiveIsReplaced) {
  const fs::path temporary = test::makeTempDirectory("temporary");
  const Date now = Date::now();
  // The same moment gives the same name, to the second, so the builder meets a file where its
  // archive has to go.
  const fs::path earlier = temporary / ("Kivo-Diagnostics-" + localTimeText(now, "%Y-%m-%d_%H-%M-%S") + ".zip");
  std::ofstream(earlier) << "an older archive";

  const auto archive = buildDiagnosticsArchive(temporary / "no-such-folder", {"6.0.0", "7"}, now, temporary);
  EXPECT_EQ(archive.url, earlier);
  // The older file was plain text, so opening the path as an archive already shows that it was
  // replaced.
  const auto entries = entriesOf(archive.url);
  const std::string top = topFolder(entries);
  // The top folder, the logs folder and the manifest: a missing log folder is not an error and
  // still gets its empty place.
  EXPECT_EQ(entries.size(), 3u);
  EXPECT_TRUE(entries.contains(top + "logs/"));
  const auto manifest = json::decode<DiagnosticManifest>(json::parse(entries.at(top + "manifest.json")));
  EXPECT_EQ(manifest.logFileCount, 0);
  EXPECT_EQ(manifest.version, "6.0.0");
  EXPECT_EQ(manifest.build, "7");
}

TEST(DiagnosticsArchiveTests, AFailedCopyLeavesNoStagingFolderAndNoArchive) {
  const fs::path logs = test::makeTempDirectory("logs");
  const fs::path temporary = test::makeTempDirectory("temporary");
  // The link's name ends in .log, so it is picked up as a log file, but its target does not exist
  // and the copy throws.
  fs::create_symlink(logs / "gone", logs / "dangling.log");
  EXPECT_THROW(buildDiagnosticsArchive(logs, {}, Date::now(), temporary), fs::filesystem_error);
  // Whatever the builder had set up before the copy must be cleared away as the exception passes
  // through.
  EXPECT_TRUE(fs::is_empty(temporary));

  EXPECT_STREQ(FileLogError::archiveCreationFailed("disk full").what(), "无法创建诊断日志压缩包：disk full");
}

// Before packing, the coordinator writes what it still holds, the records of a final read too.
TEST(DiagnosticsArchiveTests, TheCoordinatorWritesPendingRecordsBeforePacking) {
  platform::async::ScopedMainActor mainActor;
  const fs::path logs = test::makeTempDirectory("logs");
  const Date start = Date::now();
  auto coordinator = FileLogCoordinator::make({
      .directoryOverride = logs,
      .logRecordReader =
          [start](const std::string&, Date) {
            // The reader ignores the date it is asked to read from and hands over the same record,
            // under the same key, at every read.
            return std::optional<std::vector<LogRecord>>({{start + 0.5, "k", "the final read's line\n"}});
          },
  });
  coordinator->start();
  // The archive is requested straight after the start, with no poll interval waited for, so the
  // record has to be fetched and written as part of this call.
  const auto archive = test::await(mainActor, coordinator->makeDiagnosticsArchive());
  coordinator->stop();
  bool found = false;
  for (const auto& [name, content] : entriesOf(archive.url)) {
    // The log file's name depends on the run, so every entry inside the logs folder is searched,
    // and the manifest is passed over.
    if (name.find("/logs/") != std::string::npos)
      found = found || content.find("the final read's line\n") != std::string::npos;
  }
  EXPECT_TRUE(found);
  // The test gave the coordinator no folder for the archive, only one for the logs, so it removes
  // the file itself.
  fs::remove(archive.url);
}

}  // namespace
}  // namespace kivo::plugin_file_log
