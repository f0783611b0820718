/*
 * Exercises stored settings through their public calls and then looks at the file beneath, either
 * directly or through a second UserDefaults over the same path. In the plain tests, set has
 * written the file by the time it returns. Where a HeldDisk exists, writes run in the background:
 * the test holds them, checks what memory says, lets them through and waits with
 * finishBackgroundWrites before reading the file. Tests that pass a path work in the fixture's
 * temporary folder, while those that name just a domain use the folder below XDG_CONFIG_HOME.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <limits>
#include <thread>
#include <vector>

#include "Platform/Defaults/PersistentDomain.hpp"
#include "Platform/Defaults/PropertyList.hpp"
#include "Platform/Defaults/UserDefaults.hpp"
#include "Platform/Paths/BackgroundWrites.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "PlatformDefaultsTests/DefaultsValuePrinter.hpp"
#include "Support/HeldDisk.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::platform::defaults {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using namespace std::chrono_literals;

// GoogleTest builds a new fixture object for each test, so the folder is made anew each time. The
// order of the members matters, because file is computed from directory.
class UserDefaultsTest : public ::testing::Test {
 protected:
  fs::path directory = kivo::test::makeTempDirectory("defaults");
  fs::path file = directory / "com.example.Test.plist";

  // Gives another object over the same file, with none of the values an earlier object holds in
  // memory; tests use it to see what really reached the disk.
  UserDefaults fresh() const { return UserDefaults("com.example.Test", file); }

  // Finds files that were moved aside by the marker in their names; the order is whatever the
  // directory listing gives.
  std::vector<fs::path> asideFiles() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(directory)) {
      if (entry.path().filename().string().find(".corrupt-") != std::string::npos) found.push_back(entry.path());
    }
    return found;
  }
};

// A folder with a file of its own that a link may point at.
const fs::path& directoryOutside() {
  // A static local, so the folder and its file are made once, on the first call, and later calls
  // return the same path.
  static const fs::path directory = [] {
    const fs::path made = kivo::test::makeTempDirectory("outside");
    std::ofstream(made / "untouched") << "x";
    return made;
  }();
  return directory;
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. If stat fails, the
// zeroed struct makes the result 0, which matches none of the expected modes.
mode_t permissionBits(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

TEST_F(UserDefaultsTest, ValuesOfEveryKindSurviveAFreshInstance) {
  const DefaultsData blob{std::byte{0}, std::byte{0xff}};
  const DefaultsDate when = std::chrono::sys_days(std::chrono::year(2024) / 3 / 4) + std::chrono::microseconds(5);
  const DefaultsArray list{1, "two", 3.0};
  const DefaultsDictionary map{{"com.vorlane.kivo.plugin.a", true}};
  {
    // The inner block destroys the writing object before the file is examined, so the checks below
    // depend on the file and not on that object's memory.
    UserDefaults defaults = fresh();
    defaults.set("flag", true);
    defaults.set("count", -12);
    defaults.set("ratio", 0.5);
    defaults.set("name", "kivo-model-v1:a:b");
    defaults.set("blob", blob);
    defaults.set("when", when);
    defaults.set("list", list);
    defaults.set("map", map);
    defaults.set("gone", "soon");
    defaults.removeObject("gone");
  }
  EXPECT_EQ(paths::readFile(file).substr(0, 8), "bplist00");

  UserDefaults defaults = fresh();
  EXPECT_TRUE(defaults.boolForKey("flag"));
  EXPECT_EQ(defaults.integerForKey("count"), -12);
  EXPECT_EQ(defaults.objectForKey("ratio"), DefaultsValue(0.5));
  EXPECT_EQ(defaults.stringForKey("name"), "kivo-model-v1:a:b");
  EXPECT_EQ(defaults.dataForKey("blob"), blob);
  EXPECT_EQ(defaults.objectForKey("when"), DefaultsValue(when));
  EXPECT_EQ(defaults.arrayForKey("list"), list);
  EXPECT_EQ(defaults.dictionaryForKey("map"), map);
  EXPECT_EQ(defaults.objectForKey("gone"), std::nullopt);
  // Nine keys were set and one was removed, which leaves eight; a removed key must not stay behind
  // in the file.
  EXPECT_EQ(readPropertyListFile(file).as<DefaultsDictionary>()->size(), 8u);
}

TEST_F(UserDefaultsTest, TypedGettersConvertOnlyBetweenNumbersAndBooleans) {
  struct Case {
    DefaultsValue stored;
    bool asBool;
    std::int64_t asInteger;
  };
  // Reals are cut toward zero, so -2.9 gives -2, and 1e30 is clamped to the largest 64-bit
  // integer. NaN has no integer and gives 0, yet counts as true because it is not zero. The text
  // "1" is not parsed, and an array holding true is not true itself.
  const Case cases[] = {
      {true, true, 1},
      {false, false, 0},
      {7, true, 7},
      {0, false, 0},
      {-2.9, true, -2},
      {1e30, true, std::numeric_limits<std::int64_t>::max()},
      {std::numeric_limits<double>::quiet_NaN(), true, 0},
      {"1", false, 0},
      {DefaultsArray{true}, false, 0},
  };
  UserDefaults defaults = fresh();
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.stored));
    // The same key is used for each case, so a new value also has to replace one of another kind.
    defaults.set("key", c.stored);
    EXPECT_EQ(defaults.boolForKey("key"), c.asBool);
    EXPECT_EQ(defaults.integerForKey("key"), c.asInteger);
    EXPECT_EQ(defaults.stringForKey("key").has_value(), c.stored.is<std::string>());
    EXPECT_EQ(defaults.arrayForKey("key").has_value(), c.stored.is<DefaultsArray>());
    EXPECT_EQ(defaults.dictionaryForKey("key"), std::nullopt);
    EXPECT_EQ(defaults.dataForKey("key"), std::nullopt);
  }
  EXPECT_FALSE(defaults.boolForKey("absent"));
  EXPECT_EQ(defaults.integerForKey("absent"), 0);
  EXPECT_EQ(defaults.objectForKey("absent"), std::nullopt);
}

TEST_F(UserDefaultsTest, AnUnreadableFileIsMovedAsideAndNeverOverwritten) {
  const std::string valid = serializeBinaryPropertyList(DefaultsDictionary{{"kept", true}, {"other", 1}});
  const std::string contents[] = {
      "", "garbage", valid.substr(0, valid.size() - 5),
      serializeBinaryPropertyList(DefaultsArray{true}),  // a property list, but not a dictionary
  };
  for (const auto& content : contents) {
    SCOPED_TRACE(::testing::PrintToString(content));
    // Starts each round with an empty folder; otherwise files moved aside in earlier rounds would
    // be counted as well.
    fs::remove_all(directory);
    fs::create_directories(directory);
    std::ofstream(file, std::ios::binary) << content;

    UserDefaults defaults = fresh();
    EXPECT_EQ(defaults.objectForKey("kept"), std::nullopt);
    // The write after the failed read is the critical moment: the file may now hold just the new
    // key, while the old bytes must be found unchanged in the one file moved aside.
    defaults.set("new", true);

    auto aside = asideFiles();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(paths::readFile(aside.front()), content);
    EXPECT_EQ(readPropertyListFile(file), DefaultsValue(DefaultsDictionary{{"new", true}}));
  }
}

TEST_F(UserDefaultsTest, RefusesAValueThatCannotBeWrittenAndKeepsTheRest) {
  UserDefaults defaults = fresh();
  defaults.set("good", "text");
  // The value is refused in one call and the key in the other. Neither may remain in memory,
  // because the file is written as a whole dictionary and the next set would then include the bad
  // entry.
  EXPECT_THROW(defaults.set("bad", "\xff"), PropertyListError);
  EXPECT_THROW(defaults.set("bad\xff", true), PropertyListError);
  EXPECT_EQ(defaults.objectForKey("bad"), std::nullopt);
  defaults.set("later", 2);
  EXPECT_EQ(readPropertyListFile(file), DefaultsValue(DefaultsDictionary{{"good", "text"}, {"later", 2}}));
}

TEST_F(UserDefaultsTest, AFailedWriteIsReportedBySynchronizeAndRetried) {
  // A regular file takes the place of the parent directory, so no file can be created below it
  // until it is removed.
  const fs::path blocker = directory / "domain";
  std::ofstream(blocker) << "a file where the directory should be";
  UserDefaults defaults("com.example.Test", blocker / "com.example.Test.plist");

  defaults.set("selection", "model");
  EXPECT_EQ(defaults.stringForKey("selection"), "model");  // kept in memory
  // set did not throw for the failed write, so the false result here is how the caller learns that
  // memory and file differ.
  EXPECT_FALSE(defaults.synchronize());

  fs::remove(blocker);
  // Nothing is set again: synchronize itself writes the pending value, and it also has to create
  // the folder, which does not exist once the blocker is gone.
  EXPECT_TRUE(defaults.synchronize());
  EXPECT_EQ(UserDefaults("com.example.Test", blocker / "com.example.Test.plist").stringForKey("selection"), "model");
}

TEST_F(UserDefaultsTest, ReadsTheFileOnceUntilSynchronize) {
  UserDefaults first = fresh();
  first.set("value", 1);
  UserDefaults second = fresh();
  EXPECT_EQ(second.integerForKey("value"), 1);

  first.set("value", 2);
  // The second object still answers with the 1 it read before. It has no changes of its own
  // waiting, so synchronize can take the newer value from the file.
  EXPECT_EQ(second.integerForKey("value"), 1);
  EXPECT_TRUE(second.synchronize());
  EXPECT_EQ(second.integerForKey("value"), 2);
}

TEST_F(UserDefaultsTest, SettingTheValueAKeyAlreadyHasWritesNothing) {
  UserDefaults defaults = fresh();
  defaults.set("selected", "model-a"s);
  const auto written = fs::last_write_time(file);
  fs::remove(file);  // a second write would bring the file back
  defaults.set("selected", "model-a"s);
  EXPECT_FALSE(fs::exists(file));
  defaults.set("selected", "model-b"s);
  ASSERT_TRUE(fs::exists(file));
  // Compared with GE and not GT because two quick writes can get the same timestamp.
  EXPECT_GE(fs::last_write_time(file), written);
  EXPECT_EQ(fresh().stringForKey("selected"), "model-b");
}

TEST_F(UserDefaultsTest, ConcurrentWritersAllLand) {
  UserDefaults defaults = fresh();
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop goes on changing it. defaults can be captured by
    // reference because the threads are joined before it goes out of scope.
    writers.emplace_back([&defaults, t] {
      for (int i = 0; i < 20; ++i) {
        defaults.set("k" + std::to_string(t) + "-" + std::to_string(i), i);
        (void)defaults.integerForKey("k0-0");
      }
    });
  }
  for (auto& writer : writers) writer.join();
  // Four threads with 20 different keys each make 80 entries; a smaller number would mean that one
  // writer's dictionary replaced another's change.
  EXPECT_EQ(readPropertyListFile(file).as<DefaultsDictionary>()->size(), 80u);
}

TEST_F(UserDefaultsTest, WithABackgroundWriterAChangeIsSeenAtOnceAndTheFileEndsWithTheLastOfQuickChanges) {
  UserDefaults defaults = fresh();
  // Declared after defaults and so destroyed before it, also when an ASSERT leaves the test early.
  kivo::test::HeldDisk disk;
  defaults.set("theme", "dark"s);  // returns while the disk holds its write
  // Makes sure the first write is already under way, so the next two changes arrive while it is
  // held and have to be written after it.
  ASSERT_TRUE(disk.holdsAWrite());
  EXPECT_EQ(defaults.stringForKey("theme"), "dark");
  defaults.set("theme", "light"s);
  defaults.set("size", 12);
  EXPECT_FALSE(defaults.synchronize()) << "the file is behind the memory";
  EXPECT_EQ(defaults.stringForKey("theme"), "light") << "the memory is kept, not read again from the file";
  EXPECT_FALSE(fs::exists(file));

  disk.letThrough();
  // Has to come after letThrough, as a held write cannot finish; the limit turns a stuck write
  // into a failure instead of an endless wait.
  ASSERT_TRUE(paths::finishBackgroundWrites(10s));
  EXPECT_EQ(readPropertyListFile(file), DefaultsValue(DefaultsDictionary{{"size", 12}, {"theme", "light"}}));
  EXPECT_TRUE(defaults.synchronize());
  EXPECT_EQ(fresh().stringForKey("theme"), "light");
}

TEST_F(UserDefaultsTest, AnotherObjectOfADomainWithAWriteOnItsWaySeesItsValuesAndEndsWithoutWaitingForIt) {
  UserDefaults defaults("com.example.Held");
  // Clears away any file an earlier use of this domain left, so "dark" can come from the held
  // write alone.
  fs::remove(defaults.fileURL());
  kivo::test::HeldDisk disk;
  defaults.set("theme", "dark"s);
  ASSERT_TRUE(disk.holdsAWrite());
  // As a plugin learning the domain's file does, or a look at a domain's values, on the desktop's
  // main thread.
  auto looked = std::async(std::launch::async, [] {
    // Both temporary objects are destroyed within the task, so the wait below covers making,
    // reading and ending them.
    return std::pair{UserDefaults("com.example.Held").stringForKey("theme"), persistentDomain("com.example.Held")};
  });
  const auto waited = looked.wait_for(5s);
  // Must come before the ASSERT. The future from std::async waits for its task when destroyed, so
  // leaving the test with the disk still held could block there.
  disk.letThrough();
  ASSERT_EQ(waited, std::future_status::ready) << "an object that wrote nothing waited for the disk";
  // What was read while the disk held the write: the values on their way to the file.
  const auto [value, domain] = looked.get();
  EXPECT_EQ(value, "dark");
  EXPECT_EQ(domain, (DefaultsDictionary{{"theme", "dark"}}));
}

TEST_F(UserDefaultsTest, AFailedBackgroundWriteIsReportedBySynchronizeAndRetried) {
  const fs::path folder = directory / "domain";
  UserDefaults defaults("com.example.Test", folder / "com.example.Test.plist");
  kivo::test::HeldDisk disk;
  defaults.set("selection", "model"s);
  ASSERT_TRUE(disk.holdsAWrite());
  // The folder is removed while the write is held, after set has returned, so the failure can no
  // longer be reported by set.
  fs::remove_all(folder);  // the write then finds no folder
  disk.letThrough();
  ASSERT_TRUE(paths::finishBackgroundWrites(10s));
  EXPECT_FALSE(fs::exists(folder / "com.example.Test.plist"));
  EXPECT_EQ(defaults.stringForKey("selection"), "model");

  // False here means that the retry has been queued and the file is still behind. The value counts
  // as stored once the background work is done, which the second synchronize confirms.
  EXPECT_FALSE(defaults.synchronize()) << "written again, in the background";
  ASSERT_TRUE(paths::finishBackgroundWrites(10s));
  EXPECT_TRUE(defaults.synchronize());
  EXPECT_EQ(UserDefaults("com.example.Test", folder / "com.example.Test.plist").stringForKey("selection"), "model");
}

TEST(UserDefaultsDomain, LivesInItsOwnPrivateDirectoryBelowXdgConfigHome) {
  // XDG_CONFIG_HOME must be set before this runs, because a path cannot be built from the null
  // pointer getenv returns for a missing variable.
  const fs::path config = std::getenv("XDG_CONFIG_HOME");
  UserDefaults defaults("com.example.Located");
  EXPECT_EQ(defaults.fileURL(), config / "com.example.Located" / "com.example.Located.plist");
  defaults.set("x", true);
  // Folder and file are both private to their owner; the folder also needs the execute bit so that
  // it can be entered, hence 0700 beside 0600.
  EXPECT_EQ(permissionBits(config / "com.example.Located"), 0700u);
  EXPECT_EQ(permissionBits(defaults.fileURL()), 0600u);

  auto standard = UserDefaults::standard();
  EXPECT_EQ(standard, UserDefaults::standard());
  EXPECT_EQ(standard->domain(), "com.vorlane.Kivo");
  EXPECT_EQ(standard->fileURL(), config / "com.vorlane.Kivo" / "com.vorlane.Kivo.plist");

  // The domain becomes a folder name and a file name, so names that are empty, mean a folder
  // themselves, contain a separator or hold a NUL are refused in the constructor.
  for (const std::string& domain : {""s, "."s, ".."s, "a/b"s, "../escape"s, "nul\0"s}) {
    EXPECT_THROW(UserDefaults{domain}, std::invalid_argument) << domain;
  }
}

TEST(PersistentDomain, ReadsADomainsFileWithoutTouchingIt) {
  UserDefaults writer(globalDomain);
  // Making a UserDefaults object creates no file; the file appears with the first set.
  EXPECT_EQ(persistentDomain(globalDomain), std::nullopt);  // no file yet
  writer.set("AppleInterfaceStyle", "Dark");
  EXPECT_EQ(persistentDomain(globalDomain), (DefaultsDictionary{{"AppleInterfaceStyle", "Dark"}}));

  // A file that is no property list reads as none and stays where and what it is.
  paths::writeFileAtomically(writer.fileURL(), "not a plist");
  // Unlike a UserDefaults object, which moves such a file aside, this function just looks. It also
  // answers a bad domain name with nullopt, where the member function of the same name throws.
  EXPECT_EQ(persistentDomain(globalDomain), std::nullopt);
  EXPECT_EQ(paths::readFile(writer.fileURL()), "not a plist");
  EXPECT_EQ(persistentDomain("../escape"), std::nullopt);
}

TEST(UserDefaultsDomain, PersistentDomainsAreReadAndRemovedWithTheirFolder) {
  const fs::path config = std::getenv("XDG_CONFIG_HOME");
  UserDefaults other("com.example.Persistent");
  other.set("kept", "yes"s);
  std::ofstream(config / "com.example.Persistent" / "beside.json") << "{}";
  // The link leads out of the domain's folder, to show that removal deletes the link and does not
  // follow it.
  fs::create_symlink(directoryOutside(), config / "com.example.Persistent" / "link");

  UserDefaults reader("com.example.Reader");
  reader.set("own", true);
  const auto read = reader.persistentDomain("com.example.Persistent");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->at("kept"), DefaultsValue("yes"s));
  EXPECT_EQ(reader.persistentDomain("com.example.Missing"), std::nullopt);
  EXPECT_EQ(reader.persistentDomain("com.example.Reader")->size(), 1u);
  EXPECT_THROW(reader.persistentDomain("../x"), std::invalid_argument);

  reader.removePersistentDomain("com.example.Persistent");
  EXPECT_FALSE(fs::exists(config / "com.example.Persistent"));
  EXPECT_TRUE(fs::exists(directoryOutside() / "untouched"));

  // Removing the reader's own domain also has to empty its memory; otherwise own would still read
  // as true and could be written back by a later set.
  reader.removePersistentDomain("com.example.Reader");
  EXPECT_FALSE(fs::exists(reader.fileURL()));
  EXPECT_FALSE(reader.boolForKey("own"));
  EXPECT_THROW(reader.removePersistentDomain(".."), std::invalid_argument);
}

}  // namespace
}  // namespace kivo::platform::defaults
