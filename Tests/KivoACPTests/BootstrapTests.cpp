// The executable's start-up, checked from outside: exit statuses, the failure line on standard
// error, nothing on standard output, the open-file limit and the one-time data migration.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Support/TestEnvironment.hpp"

namespace fs = std::filesystem;
using kivo::test::ProcessOptions;
using kivo::test::ProcessResult;

namespace {

// A fresh private home for one run of the server.
struct ServerHome {
  fs::path root = kivo::test::makeTempDirectory("server");

  std::map<std::string, std::string> environment() const {
    return {{"HOME", (root / "home").string()},
            {"XDG_DATA_HOME", (root / "data").string()},
            {"XDG_CACHE_HOME", (root / "cache").string()},
            {"XDG_CONFIG_HOME", (root / "config").string()},
            {"TMPDIR", (root / "tmp").string()},
            {"XDG_RUNTIME_DIR", ""}};
  }
  fs::path dataRoot(int version) const {
    return root / "data" / "com.vorlane.Kivo" / ("db_production_v" + std::to_string(version));
  }

  ProcessResult run(std::map<std::string, std::string> extra = {}, std::vector<std::string> prefix = {}) const {
    for (const char* sub : {"home", "data", "cache", "config", "tmp"}) fs::create_directories(root / sub);
    kivo::test::writeLoopbackProviderHosts(root / "config");
    ProcessOptions options;
    options.environment = environment();
    options.environment.erase("XDG_RUNTIME_DIR");
    for (auto& [k, v] : extra) options.environment[k] = v;
    fs::path program = kivo::test::kivoACPExecutable();
    if (!prefix.empty()) {
      program = prefix.front();
      options.arguments.assign(prefix.begin() + 1, prefix.end());
      options.arguments.push_back(kivo::test::kivoACPExecutable().string());
    }
    return kivo::test::runProcess(program, options);
  }
};

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) result.push_back(line);
  return result;
}

std::string readAll(const fs::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(ServerStartup, EndOfInputEndsTheServingProcessQuietlyWithStatusZero) {
  ServerHome home;
  auto result = home.run();
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.standardOutput, "");
  EXPECT_EQ(result.standardError, "");
}

TEST(ServerStartup, DiskSpaceGateNamesTheCapacityAndMalformedMinimumsAreIgnored) {
  ServerHome home;
  auto full = home.run({{"KIVO_MIN_FREE_DISK_BYTES", "9223372036854775807"}});
  EXPECT_EQ(full.exitStatus, 1);
  EXPECT_EQ(full.standardOutput, "");
  const auto errorLines = lines(full.standardError);
  ASSERT_EQ(errorLines.size(), 1u) << full.standardError;  // the bootstrap line and nothing else
  EXPECT_TRUE(errorLines[0].starts_with("ACP_BOOTSTRAP_FAILED kernel boot failed: Volume available capacity "))
      << errorLines[0];
  EXPECT_TRUE(errorLines[0].ends_with(" bytes is below the required 9223372036854775807 bytes.")) << errorLines[0];
  EXPECT_FALSE(fs::exists(home.dataRoot(6) / "com.vorlane.kivo.plugin.plugin-manager"));

  for (const char* malformed : {"4096 ", "1e9", "-1", "+"}) {
    auto result = home.run({{"KIVO_MIN_FREE_DISK_BYTES", malformed}});
    EXPECT_EQ(result.exitStatus, 0) << malformed;
    EXPECT_EQ(result.standardError, "") << malformed;
  }
}

TEST(ServerStartup, RaisesALowOpenFileLimit) {
  ServerHome home;
  rlimit current{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &current), 0);
  ASSERT_GE(current.rlim_max, 4096u) << "the test needs a hard limit of at least 4096";
  const auto hard = current.rlim_max == RLIM_INFINITY ? std::string("unlimited") : std::to_string(current.rlim_max);
  const auto raised = current.rlim_max < 10240 ? std::to_string(current.rlim_max) : std::string("10240");
  struct Case {
    std::string limits;
    std::string expected;
  };
  for (const Case& c :
       {Case{"256:" + hard, "Raised RLIMIT_NOFILE to " + raised}, Case{"256:4096", "Raised RLIMIT_NOFILE to 4096"}}) {
    auto result = home.run({{"KIVO_LOG_LEVEL", "info"}}, {"/usr/bin/prlimit", "--nofile=" + c.limits});
    EXPECT_NE(result.standardError.find(c.expected), std::string::npos) << result.standardError;
    EXPECT_EQ(result.standardOutput, "");
  }
}

TEST(ServerStartup, LegacyPluginDataIsCopiedOnceWithItsMarker) {
  ServerHome home;
  const auto legacy = home.dataRoot(5) / "com.vorlane.kivo.plugin.plugin-manager";
  fs::create_directories(legacy / "nested");
  std::ofstream(legacy / "nested" / "state.json") << "old";
  home.run();

  const auto current = home.dataRoot(6) / "com.vorlane.kivo.plugin.plugin-manager";
  EXPECT_EQ(readAll(current / "nested" / "state.json"), "old");
  ASSERT_TRUE(fs::exists(current / ".kivo-storage-migration.json"));
  EXPECT_NE(readAll(current / ".kivo-storage-migration.json").find("\"completed\":true"), std::string::npos);

  std::ofstream(legacy / "nested" / "later.json") << "new";
  home.run();
  EXPECT_FALSE(fs::exists(current / "nested" / "later.json"));
}

// Headless, the server asks no desktop: with a session bus address that leads to a socket the test
// holds, and no display, it answers and reports nothing, and nobody ever connected to the socket.
TEST(ServerStartup, AsksNoDesktopForItsAppearance) {
  ServerHome home;
  for (const char* sub : {"home", "data", "cache", "config", "tmp"}) fs::create_directories(home.root / sub);
  kivo::test::writeLoopbackProviderHosts(home.root / "config");
  const fs::path busPath = home.root / "bus";
  const int bus = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  ASSERT_GE(bus, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(busPath.string().size(), sizeof(address.sun_path));
  std::strcpy(address.sun_path, busPath.c_str());
  ASSERT_EQ(::bind(bus, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(::listen(bus, 8), 0);

  ProcessOptions options;
  options.inheritEnvironment = false;
  options.environment = home.environment();
  options.environment.erase("XDG_RUNTIME_DIR");
  options.environment["PATH"] = "/usr/bin:/bin";
  options.environment["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + busPath.string();
  options.standardInput =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":1,"clientCapabilities":{}}})"
      "\n";
  const auto result = kivo::test::runProcess(kivo::test::kivoACPExecutable(), options);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.standardError, "");
  const auto answer = lines(result.standardOutput);
  ASSERT_EQ(answer.size(), 1u) << result.standardOutput;
  EXPECT_NE(answer.front().find(R"("id":1,"result")"), std::string::npos) << answer.front();
  EXPECT_LT(::accept(bus, nullptr, nullptr), 0) << "the server connected to the session bus";
  ::close(bus);
}

// Far from its resource folders and without a session bus, the server still boots and answers:
// texts fall back to their keys, and nothing needs D-Bus before a key is read.
TEST(ServerStartup, AnswersWithoutResourceFoldersOrASessionBus) {
  ServerHome home;
  for (const char* sub : {"home", "data", "cache", "config", "tmp", "bin"}) fs::create_directories(home.root / sub);
  kivo::test::writeLoopbackProviderHosts(home.root / "config");
  const fs::path lonely = home.root / "bin" / "kivo-acp";
  fs::copy_file(kivo::test::kivoACPExecutable(), lonely);
  ProcessOptions options;
  options.environment = home.environment();
  options.environment.erase("XDG_RUNTIME_DIR");
  options.environment["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (home.root / "no-bus").string();
  options.standardInput =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":1,"clientCapabilities":{}}})"
      "\n";
  const auto result = kivo::test::runProcess(lonely, options);
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  const auto answer = lines(result.standardOutput);
  ASSERT_EQ(answer.size(), 1u) << result.standardOutput;
  EXPECT_NE(answer.front().find(R"("id":1,"result")"), std::string::npos) << answer.front();
}
