// The log file every run of the real executable leaves below its data root: one file a run named
// by its start and process id, private to the user, opened by the header and holding the run's
// entries up to its end, with the old log folder moved in at boot and nothing on standard output
// but the protocol.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ACPClientProcess.hpp"
#include "Support/TestEnvironment.hpp"

namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;
using kivo::test::ACPClientProcess;

std::string readAll(const fs::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

unsigned permissions(const fs::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0;
}

// Runs the server through one initialize exchange and the end of its input; returns its process id.
pid_t runOnce(const fs::path& root) {
  ACPClientProcess process(kivo::test::serverHomeEnvironment(root));
  process.send(Json({{"jsonrpc", "2.0"},
                     {"id", 1},
                     {"method", "initialize"},
                     {"params", {{"protocolVersion", 1}, {"clientCapabilities", Json::object()}}}})
                   .dump());
  bool answered = false;
  while (!answered) {
    const auto line = process.readLine();
    if (!line) break;
    const Json message = Json::parse(*line);  // standard output carries protocol messages only
    answered = message.value("id", Json()) == 1;
  }
  EXPECT_TRUE(answered);
  const pid_t pid = process.pid();
  EXPECT_EQ(process.closeInputAndWait(), 0) << process.standardError();
  std::istringstream rest(process.remainingOutput());
  for (std::string line; std::getline(rest, line);) EXPECT_TRUE(Json::accept(line)) << line;
  return pid;
}

std::vector<std::string> logFileNames(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::string> fileOfProcess(const std::vector<std::string>& names, pid_t pid) {
  const std::string suffix = "_pid-" + std::to_string(pid) + ".log";
  for (const std::string& name : names) {
    if (name.ends_with(suffix)) return name;
  }
  return std::nullopt;
}

}  // namespace

TEST(FileLogEndToEnd, EachRunWritesItsOwnPrivateLogBelowTheDataRootAndTheOldFolderIsMovedIn) {
  const fs::path root = kivo::test::makeTempDirectory("file-log");
  const fs::path dataRoot = root / "data" / "com.vorlane.Kivo" / "db_production_v6";
  fs::create_directories(dataRoot / "FileLog");
  std::ofstream(dataRoot / "FileLog" / "2024-01-01_00-00-00_pid-1.log") << "old run\n";
  const fs::path directory = dataRoot / "com.vorlane.kivo.plugin.file-log";

  const pid_t first = runOnce(root);
  EXPECT_FALSE(fs::exists(dataRoot / "FileLog"));
  EXPECT_EQ(readAll(directory / "2024-01-01_00-00-00_pid-1.log"), "old run\n");
  EXPECT_EQ(permissions(directory), 0700u);

  const auto firstName = fileOfProcess(logFileNames(directory), first);
  ASSERT_TRUE(firstName);
  const fs::path firstFile = directory / *firstName;
  EXPECT_EQ(permissions(firstFile), 0600u);
  const std::string text = readAll(firstFile);
  std::istringstream header(text);
  std::vector<std::string> lines;
  for (std::string line; lines.size() < 6 && std::getline(header, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 6u) << text;
  EXPECT_EQ(lines[0], "=== Kivo Log ===");
  EXPECT_TRUE(lines[1].starts_with("Version: ")) << lines[1];
  EXPECT_EQ(lines[2], "Environment: Production");
  EXPECT_EQ(lines[3], "Database Version: v6");
  EXPECT_TRUE(lines[4].starts_with("Date: ")) << lines[4];
  EXPECT_EQ(lines[5], "===");
  EXPECT_NE(text.find("] [INFO] ["), std::string::npos) << text;
  EXPECT_NE(text.find("Kernel started with"), std::string::npos) << text;

  const pid_t second = runOnce(root);
  const auto names = logFileNames(directory);
  EXPECT_EQ(names.size(), 3u);
  EXPECT_TRUE(fileOfProcess(names, second));
  EXPECT_EQ(readAll(firstFile), text);
}
