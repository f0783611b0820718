#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Support/TestEnvironment.hpp"

namespace {

using kivo::test::ProcessOptions;
using kivo::test::runProcess;

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

bool hasLineWith(const std::vector<std::string>& lines, const std::string& part) {
  for (const auto& line : lines) {
    if (line.find(part) != std::string::npos) return true;
  }
  return false;
}

struct LevelCase {
  const char* environment;  // nullptr: unset
  std::vector<std::string> shown;
  std::vector<std::string> hidden;
};

TEST(LogProbe, StandardOutputStaysEmptyAndTheLevelComesFromTheEnvironment) {
  const std::vector<LevelCase> cases = {
      {nullptr, {"main error", "main fault"}, {"main debug", "main info", "main notice"}},
      {"debug", {"main debug", "main info", "main notice", "main error", "main fault"}, {}},
      {"info", {"main info", "main notice", "main error", "main fault"}, {"main debug"}},
      {"error", {"main error", "main fault", "worker 42"}, {"main debug", "main info", "main notice"}},
      {"off", {}, {"main", "worker", "prebuilt"}},
      {"loud", {"main error", "main fault"}, {"main debug", "main info"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.environment ? c.environment : "(unset)");
    ProcessOptions options;
    options.inheritEnvironment = false;
    if (c.environment) options.environment["KIVO_LOG_LEVEL"] = c.environment;
    auto result = runProcess(KIVO_LOG_PROBE, options);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardOutput, "");
    auto lines = linesOf(result.standardError);
    for (const auto& part : c.shown) EXPECT_TRUE(hasLineWith(lines, part)) << part << "\n" << result.standardError;
    for (const auto& part : c.hidden) EXPECT_FALSE(hasLineWith(lines, part)) << part << "\n" << result.standardError;
    EXPECT_TRUE(hasLineWith(lines, "stray spdlog line"));  // spdlog's default logger is not filtered by us
    EXPECT_FALSE(hasLineWith(lines, "log only"));
  }
}

TEST(LogProbe, StandardErrorLinesCarryLoggerLevelAndRedactedText) {
  ProcessOptions options;
  options.environment["KIVO_LOG_LEVEL"] = "debug";
  auto hidden = runProcess(KIVO_LOG_PROBE, options);
  EXPECT_EQ(hidden.standardOutput, "");
  EXPECT_EQ(hidden.standardError.find("probe-secret"), std::string::npos) << hidden.standardError;
  auto lines = linesOf(hidden.standardError);
  EXPECT_TRUE(hasLineWith(lines, " error [com.vorlane.kivo.probe:probe] main error key=<private>"));
  EXPECT_TRUE(hasLineWith(lines, " fault [com.vorlane.kivo.probe:probe] prebuilt key=<private>"));
  EXPECT_TRUE(hasLineWith(lines, "worker 42 key=<private>"));

  options.arguments = {"--reveal"};
  auto revealed = runProcess(KIVO_LOG_PROBE, options);
  EXPECT_EQ(revealed.standardOutput, "");
  EXPECT_TRUE(hasLineWith(linesOf(revealed.standardError), "main debug key=probe-secret"));
  EXPECT_EQ(revealed.standardError.find("<private>"), std::string::npos);
}

}  // namespace
