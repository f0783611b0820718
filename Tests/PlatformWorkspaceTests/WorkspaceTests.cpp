#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Platform/Log/LogSink.hpp"
#include "Platform/Workspace/Workspace.hpp"
#include "Support/TestEnvironment.hpp"

namespace fs = std::filesystem;
namespace workspace = kivo::platform::workspace;

namespace {

struct ScopedPath {
  std::string previous = std::getenv("PATH") ? std::getenv("PATH") : "";
  explicit ScopedPath(const std::string& value) { ::setenv("PATH", value.c_str(), 1); }
  ~ScopedPath() { ::setenv("PATH", previous.c_str(), 1); }
};

}  // namespace

TEST(Workspace, TheDefaultRevealStartsXdgOpenAwayFromTheProtocolChannel) {
  const auto bin = kivo::test::makeTempDirectory("bin");
  const auto report = bin / "report";
  ASSERT_EQ(::mkfifo(report.c_str(), 0600), 0);
  {
    std::ofstream script(bin / "xdg-open");
    script << "#!/bin/sh\n"
              "in=$(readlink /proc/$$/fd/0); out=$(readlink /proc/$$/fd/1)\n"
              "printf '%s\\n' \"$#\" \"$1\" \"$in\" \"$out\" > '"
           << report.string() << "'\n";
  }
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);

  {
    ScopedPath path(bin.string() + ":/usr/bin:/bin");
    workspace::openWithXdgOpen("/data/a dir; $(rm -rf x)");
  }
  // Blocks until the fake has written its report and closed the pipe.
  std::ifstream in(report);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"1", "/data/a dir; $(rm -rf x)", "/dev/null", "/dev/null"}));

  // Without xdg-open on the path nothing happens.
  ScopedPath empty(kivo::test::makeTempDirectory("empty").string());
  workspace::openWithXdgOpen("/data");
}

TEST(Workspace, WithoutAWindowSystemAnAlertIsAnErrorLine) {
  std::vector<kivo::platform::log::Record> records;
  auto sink = kivo::platform::log::addSink([&](const kivo::platform::log::Record& record) {
    if (record.category == "Workspace") records.push_back(record);
  });
  workspace::presentAlert("Error Opening Directory", "Storage service not available");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, kivo::platform::log::Level::error);
  EXPECT_EQ(records[0].text, "Error Opening Directory: Storage service not available");

  std::vector<std::string> shown;
  auto previous =
      workspace::setAlertPresenter([&](const std::string& m, const std::string& i) { shown.push_back(m + "|" + i); });
  workspace::presentAlert("m", "i");
  EXPECT_EQ(shown, std::vector<std::string>{"m|i"});
  workspace::setAlertPresenter(std::move(previous));
  workspace::presentAlert("again", "logged");
  EXPECT_EQ(records.size(), 2u);
}
