/*
 * Checks how the retention setting is read from and written to a property list file in the
 * plugin's folder. Most cases prepare settings.plist by hand, open a store on the folder and
 * compare the number it reports or the whole file after a write. The store returns what is stored
 * without limiting its range; limits are applied by its users.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Platform/Defaults/PropertyList.hpp"
#include "PluginAgentPlanStorage/AgentPlanStorageSettings.hpp"
#include "Support/TestEnvironment.hpp"

namespace {

namespace defaults = kivo::platform::defaults;
using kivo::plugin_agent_plan_storage::AgentPlanStoragePluginLocalStore;

void writeText(const std::filesystem::path& file, const std::string& text) { std::ofstream(file) << text; }

// Builds a settings file holding just the retention key, with a value of any property list type.
void writeValue(const std::filesystem::path& directory, defaults::DefaultsValue value) {
  defaults::DefaultsDictionary dictionary{{"AgentPlanStorage.retentionDays", std::move(value)}};
  defaults::writePropertyListFile(directory / "settings.plist", defaults::DefaultsValue(dictionary));
}

// A floating-point 3.0 counts as 3, while 2.5 and the text "7" read as 0, the same result as for a
// missing value. Callers therefore cannot tell a stored 0 from an unusable one, and -5 comes back
// as it is.
TEST(AgentPlanStoragePluginLocalStore, ReadsOnlyWholeNumbers) {
  struct Case {
    defaults::DefaultsValue value;
    std::int64_t expected;
  };
  const Case cases[] = {{defaults::DefaultsValue(7), 7},   {defaults::DefaultsValue(0), 0},
                        {defaults::DefaultsValue(-5), -5}, {defaults::DefaultsValue(3.0), 3},
                        {defaults::DefaultsValue(2.5), 0}, {defaults::DefaultsValue(std::string("7")), 0}};
  for (const auto& item : cases) {
    auto directory = kivo::test::makeTempDirectory("plan-settings");
    writeValue(directory, item.value);
    EXPECT_EQ(AgentPlanStoragePluginLocalStore(directory).storedRetentionDays(), item.expected);
  }
  // The folder "new" does not exist beforehand; using the store creates it.
  AgentPlanStoragePluginLocalStore missing(kivo::test::makeTempDirectory("plan-settings") / "new");
  EXPECT_EQ(missing.storedRetentionDays(), 0);
  EXPECT_TRUE(std::filesystem::is_directory(missing.fileURL().parent_path()));
}

// Damage covers both bytes that do not parse and a well-formed list whose root is an array instead
// of a dictionary. Either reads as 0, and the next write replaces the file with a dictionary
// holding one key.
TEST(AgentPlanStoragePluginLocalStore, DamagedFileStartsOverAndWriteKeepsOtherKeys) {
  for (const std::string& bytes :
       {std::string("not a plist"), std::string("<?xml version=\"1.0\"?><plist version=\"1.0\"><array><integer>1"
                                                "</integer></array></plist>")}) {
    auto directory = kivo::test::makeTempDirectory("plan-settings");
    writeText(directory / "settings.plist", bytes);
    AgentPlanStoragePluginLocalStore store(directory);
    EXPECT_EQ(store.storedRetentionDays(), 0);
    store.setRetentionDays(9);
    auto written = defaults::readPropertyListFile(store.fileURL());
    EXPECT_EQ(written, defaults::DefaultsValue(defaults::DefaultsDictionary{{"AgentPlanStorage.retentionDays", 9}}));
  }

  auto directory = kivo::test::makeTempDirectory("plan-settings");
  defaults::DefaultsDictionary dictionary{{"Other", std::string("kept")}};
  defaults::writePropertyListFile(directory / "settings.plist", defaults::DefaultsValue(dictionary));
  AgentPlanStoragePluginLocalStore store(directory);
  store.setRetentionDays(14);
  std::ifstream file(store.fileURL(), std::ios::binary);
  std::string head(8, '\0');
  file.read(head.data(), 8);
  // The first eight bytes of a binary property list; a shorter file would leave zero bytes in head
  // and fail here.
  EXPECT_EQ(head, "bplist00");
  dictionary["AgentPlanStorage.retentionDays"] = 14;
  EXPECT_EQ(defaults::readPropertyListFile(store.fileURL()), defaults::DefaultsValue(dictionary));
  EXPECT_EQ(store.storedRetentionDays(), 14);
}

}  // namespace
