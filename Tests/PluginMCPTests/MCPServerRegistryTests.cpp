/*
 * Runs the server registry against a temporary directory and checks both the list in memory and
 * the files left behind. Building a second registry over the same directory plays the part of the
 * next program start, which shows what survives on disk. The fixture collects diagnostic lines
 * through a static sink, so tests can check what was logged. With a contributor, order matters: an
 * entry may be contributed before the registry exists, while it lives, or after it is gone.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "Platform/Foundation/UUID.hpp"
#include "PluginMCP/MCPServerContributor.hpp"
#include "PluginMCP/MCPServerRegistry.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::plugin_mcp {
namespace {

namespace fs = std::filesystem;
using kit_mcp::MCPServerConfig;
using nlohmann::json;

MCPServerConfig entry(std::string id, std::string command, bool enabled = true, bool autoStart = true) {
  // Members are initialised in order, so the name is built from command before command is moved
  // from. Two entries with the same command therefore differ only in id and flags.
  return MCPServerConfig{.id = std::move(id),
                         .name = "Server " + command,
                         .command = std::move(command),
                         .arguments = {"--stdio"},
                         .environment = {{"TOKEN", "secret-value"}},
                         .transport = kit_mcp::MCPTransport::stdio,
                         .url = std::nullopt,
                         .autoStart = autoStart,
                         .enabled = enabled};
}

std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  // A file that is missing or cannot be opened gives an empty string, not an error.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary, so it is flushed and closed before the function returns, and a
// registry built next sees the whole text.
void write(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

class MCPServerRegistryTests : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sink captures this fixture, so TearDown has to clear it before the fixture is destroyed.
    MCPServerRegistry::setDiagnosticSinkForTesting([this](const std::string& line) { lines.push_back(line); });
  }
  void TearDown() override { MCPServerRegistry::setDiagnosticSinkForTesting(nullptr); }

  fs::path servers() const { return directory / MCPServerRegistry::serversFileName; }
  fs::path deleted() const { return directory / MCPServerRegistry::deletedTemplatesFileName; }

  fs::path directory = test::makeTempDirectory("mcp-registry");
  std::vector<std::string> lines;
};

TEST_F(MCPServerRegistryTests, WritesNothingUntilTheFirstChangeThenAPrivateCompactFile) {
  auto registry = MCPServerRegistry::make(directory);
  EXPECT_TRUE(registry->servers().empty());
  EXPECT_FALSE(fs::exists(servers()));

  // An empty id asks the registry to generate one; the returned entry carries it.
  auto stored = registry->add(entry("", "npx/x"));
  EXPECT_EQ(stored.id.size(), 36U);
  // Parsing and printing the id again shows that it is already in the canonical UUID spelling, not
  // merely 36 characters long.
  EXPECT_EQ(stored.id, platform::foundation::UUID::parse(stored.id)->uuidString());
  const auto text = read(servers());
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(text.find("\": "), std::string::npos);
  // The slash is written escaped, as \/, which a JSON parser reads back as a plain slash.
  EXPECT_NE(text.find(R"("command":"npx\/x")"), std::string::npos);
  EXPECT_EQ(json::parse(text).size(), 1U);
  // The mask drops the set-id and sticky bits, leaving the nine access bits to compare with 0600.
  EXPECT_EQ(fs::status(servers()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(MCPServerRegistry::make(directory)->servers(), registry->servers());
}

TEST_F(MCPServerRegistryTests, AnUnreadableFileIsKeptAndEveryWriteRefused) {
  // Valid JSON, but the entry has no autoStart. That one missing key makes the whole load fail.
  const std::string original =
      R"([{"id":"a","name":"n","command":"c","arguments":[],"environment":{"TOKEN":"secret-value"},"transport":"stdio","enabled":true}])";
  write(servers(), original);
  auto registry = MCPServerRegistry::make(directory);
  EXPECT_TRUE(registry->servers().empty());
  EXPECT_TRUE(registry->loadFailed());
  try {
    // The entry itself is fine; it is refused because saving it would replace a file that was
    // never understood.
    registry->add(entry("b", "d"));
    ADD_FAILURE();
  } catch (const MCPServerRegistryError& error) {
    EXPECT_EQ(error.kind(), MCPServerRegistryError::Kind::loadFailed);
    EXPECT_STREQ(error.what(), MCPServerRegistryError::loadFailedText);
  }
  EXPECT_EQ(read(servers()), original);
  // One line comes from the failed load and one from the refused add.
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_EQ(lines[0], "[MCPServerRegistry] load failed, preserving original file: an entry lacks \"autoStart\"");
  EXPECT_EQ(lines[1], "[MCPServerRegistry] skip persist: load failed, refusing to overwrite original file");
  for (const auto& line : lines) EXPECT_EQ(line.find("secret-value"), std::string::npos);

  // The array is cut off right after the secret. Matching the whole line shows that the message
  // does not quote the broken text.
  write(servers(), R"([{"id":"secret-value")");
  MCPServerRegistry::make(directory);
  EXPECT_EQ(lines.back(), "[MCPServerRegistry] load failed, preserving original file: the file is not valid JSON");
}

TEST_F(MCPServerRegistryTests, StartUpDropsRepeatedIdsAndSwitchesEnabledServersToAutoStart) {
  // The first two entries share the id "a", and the first of them is enabled without autoStart.
  // The first one wins, so "two" is dropped and "one" gains autoStart.
  write(servers(), json::array({json(entry("a", "one", true, false)), json(entry("a", "two")),
                                json(entry("c", "three", false, false))})
                       .dump());
  auto registry = MCPServerRegistry::make(directory);
  ASSERT_EQ(registry->servers().size(), 2U);
  EXPECT_EQ(registry->servers()[0].command, "one");
  EXPECT_TRUE(registry->servers()[0].autoStart);
  EXPECT_FALSE(registry->servers()[1].autoStart);  // switched off: kept as it was
  // The corrected list was also saved: three entries on disk became two.
  EXPECT_EQ(json::parse(read(servers())).size(), 2U);

  // Nothing to change: the file is not written again.
  write(servers(), json::array({json(entry("a", "one"))}).dump(2));
  // The text was indented with dump(2) while the registry writes compact JSON, so even a rewrite
  // of equal content would change the bytes.
  const auto before = read(servers());
  MCPServerRegistry::make(directory);
  EXPECT_EQ(read(servers()), before);
}

TEST_F(MCPServerRegistryTests, UpdateKeepsThePlaceAndRemoveRemembersTheEntry) {
  auto registry = MCPServerRegistry::make(directory);
  registry->add(entry("a", "one"));
  registry->add(entry("b", "two"));
  registry->add(entry("c", "three"));
  auto changed = entry("b", "two-changed");
  registry->update(changed);
  EXPECT_EQ(registry->servers()[1], changed);
  // Updating an id that is not in the list appends the entry.
  registry->update(entry("d", "four"));
  EXPECT_EQ(registry->servers().back().id, "d");

  registry->remove("x");  // rewritten unchanged, nothing remembered
  EXPECT_TRUE(registry->deletedTemplates().empty());
  registry->remove("b");
  EXPECT_FALSE(registry->server("b"));
  EXPECT_EQ(registry->deletedTemplates().size(), 1U);

  // A second run that removes the same server again remembers it once.
  auto again = MCPServerRegistry::make(directory);
  // The id is new, but command and the other settings equal those of the removed "b". The
  // comparison of removed servers ignores the id, so the file still holds one entry.
  again->add(entry("b2", "two-changed"));
  again->remove("b2");
  EXPECT_EQ(json::parse(read(deleted())).size(), 1U);
}

TEST_F(MCPServerRegistryTests, ContributionsArriveSwitchedOffAndNeverReturnOnceRemoved) {
  auto contributor = std::make_shared<MCPServerContributor>();
  contributor->contribute(entry("early", "early"));  // before the registry exists
  auto registry = MCPServerRegistry::make(directory, contributor);
  ASSERT_EQ(registry->servers().size(), 1U);
  // The entry was contributed with enabled set to true. Only that flag is cleared on arrival;
  // autoStart keeps its value.
  EXPECT_FALSE(registry->servers()[0].enabled);
  EXPECT_TRUE(registry->servers()[0].autoStart);

  registry->add(entry("mine", "mine"));
  // Id and name differ from "mine" while command, arguments and environment are equal, which is
  // enough to count as the same server.
  auto sameServer = entry("other-id", "mine");
  sameServer.name = "Another name";
  contributor->contribute(sameServer);
  EXPECT_EQ(contributor->contributions().size(), 2U);
  EXPECT_EQ(registry->servers().size(), 2U);  // matches a configured server
  // Contributing the same entry again is not recorded a second time, so the count stays at two.
  contributor->contribute(sameServer);
  EXPECT_EQ(contributor->contributions().size(), 2U);

  registry->remove("early");
  auto reordered = entry("late", "early");
  // The extra argument makes this a different server from the removed "early", although the
  // command is the same.
  reordered.arguments = {"--stdio", "x"};
  auto nextRun = std::make_shared<MCPServerContributor>();
  nextRun->contribute(entry("early", "early"));
  nextRun->contribute(reordered);
  auto later = MCPServerRegistry::make(directory, nextRun);
  // The list holds the saved "mine" and the new "late"; "early" is held back by the remembered
  // removal.
  ASSERT_EQ(later->servers().size(), 2U);
  EXPECT_EQ(later->servers()[1].id, "late");

  later.reset();
  nextRun->contribute(entry("gone", "after"));  // the registry is gone: recorded only
  EXPECT_EQ(nextRun->contributions().size(), 3U);
}

TEST_F(MCPServerRegistryTests, AMissingDirectoryFailsTheWrite) {
  // The subdirectory is never created, and building the registry over it logs nothing. The single
  // line below comes from the failed add.
  auto registry = MCPServerRegistry::make(directory / "missing");
  EXPECT_THROW(registry->add(entry("a", "one")), MCPServerRegistryError);
  // An add that cannot be saved leaves the list in memory unchanged too.
  EXPECT_TRUE(registry->servers().empty());
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_TRUE(lines[0].starts_with("[MCPServerRegistry] persist failed: ")) << lines[0];
}

}  // namespace
}  // namespace kivo::plugin_mcp
