/*
 * Drives a settings store over a real temporary directory and checks three things together: what
 * its calls answer, what is on disk afterwards and which error lines it logs. The fixture opens
 * the store and then attaches a log sink that collects the text of matching records. Tests damage
 * or block files directly in the directory and call the same store again, so they depend on it
 * noticing the disk's current state. A failure is expected to show up as a false or empty answer
 * plus exactly one log line.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "Platform/Defaults/PropertyList.hpp"
#include "Platform/Log/LogSink.hpp"
#include "PluginAgentRules/AgentRulesPluginLocalStore.hpp"
#include "PluginAgentRulesTests/RuleFolders.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::plugin_agent_rules {
namespace {

namespace fs = std::filesystem;
namespace defaults = platform::defaults;

class AgentRulesPluginLocalStoreTest : public ::testing::Test {
 protected:
  // Returns a copy taken under the lock, so a test can inspect it while the sink is still
  // attached.
  std::vector<std::string> errorLines() {
    std::lock_guard lock(mutex);
    return lines;
  }
  defaults::DefaultsValue fileContent() { return defaults::readPropertyListFile(store.settingsFileURL()); }

  // The last component does not exist yet; the first test relies on the store having made it by
  // the time its constructor returns. This member must stay above `store`, which is initialised
  // from it.
  fs::path directory = test::makeTempDirectory("settings") / "nested";
  AgentRulesPluginLocalStore store{directory};
  std::mutex mutex;
  std::vector<std::string> lines;
  // Declared last so that it is destroyed first, while the mutex and the vector its callback uses
  // still exist. Records from other subsystems or categories are dropped before the level check,
  // so only a non-error record of the store itself fails the test.
  platform::log::SinkToken sink = platform::log::addSink([this](const platform::log::Record& record) {
    if (record.subsystem != "com.vorlane.kivo" || record.category != "plugin.agent-rules.local-store") return;
    EXPECT_EQ(record.level, platform::log::Level::error);
    std::lock_guard lock(mutex);
    lines.push_back(record.text);
  });
};

TEST_F(AgentRulesPluginLocalStoreTest, StoresTypedValuesInABinaryFileAndRemovesKeysSetToNothing) {
  EXPECT_TRUE(fs::is_directory(directory));
  EXPECT_EQ(store.value("missing"), std::nullopt);
  EXPECT_FALSE(store.boolean("missing"));
  EXPECT_EQ(store.integer("missing"), 0);
  // Reading absent keys must not create the file; it first appears with a successful set.
  EXPECT_FALSE(fs::exists(store.settingsFileURL()));

  EXPECT_TRUE(store.set(defaults::DefaultsValue("text"), "name"));
  EXPECT_TRUE(store.set(defaults::DefaultsValue(true), "flag"));
  EXPECT_TRUE(store.set(defaults::DefaultsValue(42), "count"));
  EXPECT_EQ(store.string("name"), "text");
  EXPECT_TRUE(store.boolean("flag"));
  EXPECT_EQ(store.integer("count"), 42);
  // The wrong kind reads as the default.
  EXPECT_EQ(store.string("count"), std::nullopt);
  EXPECT_FALSE(store.boolean("name"));
  // A stored true is not converted to 1: a boolean read as an integer falls back to 0.
  EXPECT_EQ(store.integer("flag"), 0);
  EXPECT_TRUE(test::readBytes(store.settingsFileURL()).starts_with("bplist00"));

  // Setting nothing deletes the key itself. The dictionary compared next therefore holds two
  // entries, not three with an empty one.
  EXPECT_TRUE(store.set(std::nullopt, "name"));
  EXPECT_EQ(fileContent(), defaults::DefaultsValue(defaults::DefaultsDictionary{{"flag", true}, {"count", 42}}));
  EXPECT_FALSE(fs::exists(directory / "AgentRules.tmp"));
  EXPECT_TRUE(errorLines().empty());
}

TEST_F(AgentRulesPluginLocalStoreTest, AnUnreadableFileIsMovedAsideAndTheNextWriteStartsAfresh) {
  const struct {
    const char* name;
    std::string bytes;
    const char* logged;
  } cases[] = {
      {"garbage", "not a property list", "Read Agent Rules settings failed: "},
      {"array root", defaults::serializeBinaryPropertyList(defaults::DefaultsValue(defaults::DefaultsArray{1})),
       "Read Agent Rules settings failed: root plist is not a dictionary"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases share one store and one sink, so the earlier case's line must go or the count of
    // one below would fail.
    lines.clear();
    // Replaces the settings file behind the store's back. The following read has to go to the disk
    // to notice it, and answers nothing instead of throwing.
    test::writeRule(directory, "AgentRules.plist", c.bytes);
    EXPECT_EQ(store.value("any"), std::nullopt);
    EXPECT_FALSE(fs::exists(store.settingsFileURL()));
    // A second corruption replaces the first one's copy.
    EXPECT_EQ(test::readBytes(store.corruptSettingsFileURL()), c.bytes);
    const auto logged = errorLines();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find(c.logged), std::string::npos);
    EXPECT_TRUE(logged[0].starts_with(AgentRulesPluginLocalStore::t()));

    EXPECT_TRUE(store.set(defaults::DefaultsValue(1), "only"));
    // The new file holds just this key, which shows that nothing of the damaged content was
    // carried over.
    EXPECT_EQ(fileContent(), defaults::DefaultsValue(defaults::DefaultsDictionary{{"only", 1}}));
    fs::remove(store.settingsFileURL());
  }
}

TEST_F(AgentRulesPluginLocalStoreTest, AValueThatCannotBeEncodedLeavesTheFileAsItWas) {
  ASSERT_TRUE(store.set(defaults::DefaultsValue("kept"), "name"));
  const auto before = test::readBytes(store.settingsFileURL());
  // The bytes 0xFF and 0xFE never occur in UTF-8, so this string cannot be encoded as text. The
  // byte comparison below proves that encoding fails before the existing file is touched.
  EXPECT_FALSE(store.set(defaults::DefaultsValue(std::string("\xff\xfe")), "bad"));
  EXPECT_EQ(test::readBytes(store.settingsFileURL()), before);
  const auto logged = errorLines();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("Encode Agent Rules settings failed: "), std::string::npos);
}

TEST_F(AgentRulesPluginLocalStoreTest, AFailedWriteIsLoggedAndAnswersFalse) {
  // A folder where the temporary file belongs blocks the write.
  fs::create_directories(directory / "AgentRules.tmp" / "occupied");
  // The blocking folder has a child, so a plain single-entry remove could not clear it out of the
  // way either. The settings file must not appear in a partial form.
  EXPECT_FALSE(store.set(defaults::DefaultsValue(1), "key"));
  EXPECT_FALSE(fs::exists(store.settingsFileURL()));
  const auto logged = errorLines();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("Persist Agent Rules settings failed: "), std::string::npos);
}

}  // namespace
}  // namespace kivo::plugin_agent_rules
