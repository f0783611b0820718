// The texts of the log files and the choice of the files that pruning deletes.
#include <gtest/gtest.h>

#include <fstream>

#include "PluginFileLog/FileLogFormat.hpp"
#include "PluginFileLog/LogFileDirectory.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::plugin_file_log {
namespace {

namespace fs = std::filesystem;
using platform::foundation::Date;

// 2025-03-04 08:15:02.250 UTC.
const Date sample = Date::fromTimeIntervalSince1970(1741076102.25);

TEST(FileLogFilesTests, HeaderNamesTheVersionOrQuestionMarks) {
  // The version text decides the last figure: "2.3.1" gives database version v2, while a missing
  // version and the word "beta" both give v1.
  EXPECT_EQ(logFileHeader({"2.3.1", "45"}, sample),
            "=== Kivo Log ===\nVersion: 2.3.1 (45)\nEnvironment: Production\nDatabase Version: v2\n"
            "Date: 2025-03-04 08:15:02 +0000\n===\n");
  EXPECT_EQ(logFileHeader({std::nullopt, std::nullopt}, sample),
            "=== Kivo Log ===\nVersion: ? (?)\nEnvironment: Production\nDatabase Version: v1\n"
            "Date: 2025-03-04 08:15:02 +0000\n===\n");
  EXPECT_NE(logFileHeader({"beta", std::nullopt}, sample).find("Database Version: v1\n"), std::string::npos);
}

TEST(FileLogFilesTests, LinesAndNamesUseLocalTime) {
  // File names and line times are written in local time, so without a pinned zone the expected
  // 08:15:02 would depend on the machine.
  const test::ScopedTimeZone zone("UTC");
  EXPECT_EQ(logFileName(sample, 4711), "2025-03-04_08-15-02_pid-4711.log");

  const platform::log::LogEntry entry{sample.timePoint(), "com.vorlane.kivo", "", platform::log::Level::info,
                                      "at noon"};
  const LogRecord record = logRecord(entry);
  EXPECT_EQ(record.line, "[08:15:02.250] [INFO] [] at noon\n");
  // The key counts seconds from 1 January 2001: 1741076102.25 - 978307200 = 762768902.25. Neither
  // the subsystem nor the level appears in it.
  EXPECT_EQ(record.key, "762768902.25||at noon");
  EXPECT_EQ(record.date, sample);

  const platform::log::LogEntry fault{sample.timePoint(), "s", "store", platform::log::Level::fault, "x"};
  EXPECT_EQ(logRecord(fault).line, "[08:15:02.250] [FAULT] [store] x\n");
}

TEST(FileLogFilesTests, ListsVisibleLogFilesInAnyLetterCase) {
  const fs::path directory = test::makeTempDirectory("listing");
  // Only the first two names qualify: the others are hidden, have another extension or have none
  // at all. "b.log" is written first but expected second, so the order of writing does not decide
  // the listing.
  for (const char* name : {"b.log", "a.LOG", ".hidden.log", "notes.txt", "log"})
    std::ofstream(directory / name) << "12345";
  fs::create_directory(directory / "folder.log");
  const auto files = listLogFiles(directory);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].path, directory / "a.LOG");
  EXPECT_EQ(files[1].path, directory / "b.log");
  EXPECT_EQ(files[0].size, 5);
  EXPECT_TRUE(files[0].creationDate.has_value());
  EXPECT_TRUE(listLogFiles(directory / "missing").empty());
}

TEST(FileLogFilesTests, PruningKeepsTheLimitsAndNeverTheCurrentFile) {
  const Date day = Date::fromTimeIntervalSinceReferenceDate(86400);
  const std::vector<LogFileInfo> files{
      {"/l/undated.log", 10, std::nullopt},
      {"/l/old.log", 10, day - 3600},
      {"/l/current.log", 10, std::nullopt},  // no creation date where the file system keeps none
      {"/l/new.log", 10, day + 3600},
  };
  // Exactly at the limit nothing goes.
  EXPECT_TRUE(filesOverSizeLimit(files, 40, "/l/current.log").empty());
  // The four files hold 40 bytes. Dropping the undated one leaves 30, dropping the oldest leaves
  // 20, which fits into 25, so the newer file stays.
  EXPECT_EQ(filesOverSizeLimit(files, 25, "/l/current.log"), (std::vector<fs::path>{"/l/undated.log", "/l/old.log"}));
  // Even a limit of 0 spares the current file, so 10 bytes remain above the limit.
  EXPECT_EQ(filesOverSizeLimit(files, 0, "/l/current.log"),
            (std::vector<fs::path>{"/l/undated.log", "/l/old.log", "/l/new.log"}));

  // An undated file cannot be shown to be too old, so retention keeps it, although the size limit
  // removes it first.
  EXPECT_EQ(filesPastRetention(files, day, "/l/current.log"), (std::vector<fs::path>{"/l/old.log"}));
  // With the cutoff two hours after `day`, new.log is past it as well and survives only as the
  // current file.
  EXPECT_EQ(filesPastRetention(files, day + 7200, "/l/new.log"), (std::vector<fs::path>{"/l/old.log"}));
}

}  // namespace
}  // namespace kivo::plugin_file_log
