#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/Defaults/PropertyList.hpp"
#include "Platform/Defaults/UserDefaults.hpp"
#include "Platform/Log/LogSink.hpp"
#include "Platform/Paths/BackgroundWrites.hpp"
#include "ProviderStorage/PluginEnabledStateStore.hpp"
#include "Support/HeldDisk.hpp"
#include "Support/TestEnvironment.hpp"

using kivo::provider_storage::PluginEnabledStateStore;
using namespace kivo::platform::defaults;
namespace fs = std::filesystem;

namespace {

struct Fixture {
  fs::path directory = kivo::test::makeTempDirectory("overrides") / "com.vorlane.kivo.plugin.plugin-manager";
  std::shared_ptr<UserDefaults> defaults =
      std::make_shared<UserDefaults>("test.domain", kivo::test::makeTempDirectory("defaults") / "test.plist");

  fs::path file() const { return directory / PluginEnabledStateStore::fileName; }
  DefaultsDictionary fileContents() const { return *readPropertyListFile(file()).as<DefaultsDictionary>(); }
  void writeFile(const DefaultsValue& value) const {
    fs::create_directories(directory);
    writePropertyListFile(file(), value);
  }
  void setLegacy(DefaultsDictionary value) const {
    defaults->set(PluginEnabledStateStore::legacyDefaultsKey, std::move(value));
  }
  bool hasLegacy() const { return defaults->objectForKey(PluginEnabledStateStore::legacyDefaultsKey).has_value(); }
  // What was moved aside in the directory.
  std::vector<fs::path> movedAside() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(directory)) {
      if (entry.path().filename().string().starts_with(std::string(PluginEnabledStateStore::fileName) + ".corrupt-")) {
        found.push_back(entry.path());
      }
    }
    return found;
  }
};

std::string readText(const fs::path& file) {
  std::ostringstream text;
  text << std::ifstream(file).rdbuf();
  return text.str();
}

}  // namespace

TEST(PluginEnabledStateStore, StartsEmptyAndWritesThroughOnEveryChange) {
  Fixture f;
  PluginEnabledStateStore store(f.directory, f.defaults);
  EXPECT_EQ(store.enabledOverride("a"), std::nullopt);
  EXPECT_FALSE(fs::exists(f.directory));
  store.setEnabledOverride(false, "a");
  EXPECT_EQ(f.fileContents(), (DefaultsDictionary{{"a", false}}));
  store.setEnabledOverride(true, "a");
  store.setEnabledOverride(true, "b");
  store.removeEnabledOverride("b");
  EXPECT_EQ(f.fileContents(), (DefaultsDictionary{{"a", true}}));

  PluginEnabledStateStore reopened(f.directory, f.defaults);
  EXPECT_EQ(reopened.enabledOverride("a"), true);
}

TEST(PluginEnabledStateStore, LegacyDefaultsAreImportedOnlyIntoAnEmptyStore) {
  {
    Fixture f;
    f.writeFile(DefaultsDictionary{});
    f.setLegacy({{"a", true}, {"b", false}});
    PluginEnabledStateStore store(f.directory, f.defaults);
    EXPECT_EQ(f.fileContents(), (DefaultsDictionary{{"a", true}, {"b", false}}));
    EXPECT_FALSE(f.hasLegacy());
  }
  {
    Fixture f;
    f.writeFile(DefaultsDictionary{{"x", true}});
    f.setLegacy({{"a", true}});
    PluginEnabledStateStore store(f.directory, f.defaults);
    EXPECT_EQ(store.enabledOverride("a"), std::nullopt);
    EXPECT_TRUE(f.hasLegacy());
  }
  {
    Fixture f;
    f.setLegacy({{"a", true}, {"b", "yes"}});
    PluginEnabledStateStore store(f.directory, f.defaults);
    EXPECT_TRUE(store.overrides().empty());
    EXPECT_TRUE(f.hasLegacy());
    EXPECT_FALSE(fs::exists(f.file()));
  }
}

TEST(PluginEnabledStateStore, MalformedFileIsMovedAsideBeforeItIsRebuilt) {
  Fixture f;
  f.writeFile(DefaultsDictionary{{"a", "not a flag"}});
  f.setLegacy({{"b", true}});
  PluginEnabledStateStore store(f.directory, f.defaults);
  EXPECT_EQ(f.fileContents(), (DefaultsDictionary{{"b", true}}));
  int asideCount = 0;
  for (const auto& entry : fs::directory_iterator(f.directory)) {
    if (entry.path().filename().string().starts_with(std::string(PluginEnabledStateStore::fileName) + ".corrupt-")) {
      ++asideCount;
      EXPECT_EQ(*readPropertyListFile(entry.path()).as<DefaultsDictionary>(),
                (DefaultsDictionary{{"a", "not a flag"}}));
    }
  }
  EXPECT_EQ(asideCount, 1);
}

TEST(PluginEnabledStateStore, LegacyKeyStaysWhenTheImportCannotBeSaved) {
  Fixture f;
  const auto blocker = kivo::test::makeTempDirectory("blocker") / "file";
  std::ofstream(blocker) << "x";
  f.setLegacy({{"a", true}});
  PluginEnabledStateStore store(blocker / "dir", f.defaults);
  EXPECT_EQ(store.enabledOverride("a"), true);  // in memory for this run
  EXPECT_TRUE(f.hasLegacy());                   // and still in the defaults for the next
}

TEST(PluginEnabledStateStore, WhatCannotBeReadIsMovedAsideBeforeTheFileIsRebuilt) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> plant;
    std::function<void(const fs::path&)> checkAside;
  };
  const Case cases[] = {
      {"a link that loops", [](const fs::path& file) { fs::create_symlink(file.filename(), file); },
       [](const fs::path& aside) { EXPECT_TRUE(fs::is_symlink(aside)); }},
      {"a directory",
       [](const fs::path& file) {
         fs::create_directory(file);
         std::ofstream(file / "inside") << "kept";
       },
       [](const fs::path& aside) { EXPECT_EQ(readText(aside / "inside"), "kept"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    fs::create_directories(f.directory);
    c.plant(f.file());
    PluginEnabledStateStore store(f.directory, f.defaults);
    EXPECT_TRUE(store.overrides().empty());
    EXPECT_TRUE(f.movedAside().empty());  // nothing is touched before the first save

    store.setEnabledOverride(true, "a");

    EXPECT_EQ(f.fileContents(), (DefaultsDictionary{{"a", true}}));
    const auto aside = f.movedAside();
    ASSERT_EQ(aside.size(), 1u);
    c.checkAside(aside[0]);
  }
}

TEST(PluginEnabledStateStore, AFailedSaveIsLoggedAndTheChangeStaysInMemory) {
  Fixture f;
  const auto blocker = kivo::test::makeTempDirectory("blocker") / "file";
  std::ofstream(blocker) << "x";
  const fs::path directory = blocker / "dir";
  std::vector<kivo::platform::log::Record> records;
  const auto token = kivo::platform::log::addSink([&](const kivo::platform::log::Record& record) {
    if (record.category == "PluginEnabledStateStore") records.push_back(record);
  });
  PluginEnabledStateStore store(directory, f.defaults);
  EXPECT_TRUE(records.empty());  // no file there is the normal empty start

  store.setEnabledOverride(false, "a");
  store.removeEnabledOverride("b");

  EXPECT_EQ(store.enabledOverride("a"), false);
  ASSERT_EQ(records.size(), 2u);
  for (const auto& record : records) {
    EXPECT_EQ(record.level, kivo::platform::log::Level::error);
    EXPECT_NE(record.text.find("Failed to save plugin enabled overrides to " +
                               (directory / PluginEnabledStateStore::fileName).string()),
              std::string::npos)
        << record.text;
  }
}

TEST(PluginEnabledStateStore, WithABackgroundWriterTheLegacyCopyGoesOnlyOnceTheFileHoldsTheOverrides) {
  Fixture f;
  f.setLegacy({{"a", false}});
  kivo::test::HeldDisk disk;
  PluginEnabledStateStore store(f.directory, f.defaults);
  ASSERT_TRUE(disk.holdsAWrite());
  EXPECT_EQ(store.enabledOverride("a"), false);
  EXPECT_TRUE(f.hasLegacy());
  store.setEnabledOverride(true, "b");
  EXPECT_EQ(store.enabledOverride("b"), true);

  disk.letThrough();
  ASSERT_TRUE(kivo::platform::paths::finishBackgroundWrites(std::chrono::seconds(10)));
  EXPECT_FALSE(f.hasLegacy());
  EXPECT_EQ(f.fileContents(), (DefaultsDictionary{{"a", false}, {"b", true}}));
}

TEST(PluginEnabledStateStore, AFailedBackgroundSaveIsLogged) {
  Fixture f;
  std::vector<kivo::platform::log::Record> records;
  std::mutex recorded;
  const auto token = kivo::platform::log::addSink([&](const kivo::platform::log::Record& record) {
    const std::lock_guard lock(recorded);
    if (record.category == "PluginEnabledStateStore") records.push_back(record);
  });
  kivo::test::HeldDisk disk;
  PluginEnabledStateStore store(f.directory, f.defaults);
  store.setEnabledOverride(false, "a");
  ASSERT_TRUE(disk.holdsAWrite());
  fs::remove_all(f.directory);  // the write then finds no folder
  disk.letThrough();
  ASSERT_TRUE(kivo::platform::paths::finishBackgroundWrites(std::chrono::seconds(10)));

  EXPECT_EQ(store.enabledOverride("a"), false);
  const std::lock_guard lock(recorded);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, kivo::platform::log::Level::error);
  EXPECT_NE(records[0].text.find("Failed to save plugin enabled overrides to " + f.file().string()), std::string::npos)
      << records[0].text;
}
