// The rail width record's normalisation and the width file: what it loads, what it refuses and
// when it writes.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <tuple>

#include "Platform/Defaults/PropertyList.hpp"
#include "Platform/Paths/BackgroundWrites.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "ProviderRailView/RailViewWidth.hpp"
#include "ProviderRailView/RailViewWidthStoring.hpp"
#include "Support/HeldDisk.hpp"
#include "Support/TestEnvironment.hpp"

using namespace kivo::provider_rail_view;
namespace defaults = kivo::platform::defaults;

namespace {

// Feeds the width record broken numbers, then runs the file store against real files in a
// temporary directory. A store can answer from what it holds in memory, so the tests open a second
// store on the same path, or read the file directly, to see what was really saved. The file's
// parent folder does not exist at first, which makes its absence the proof that refused values
// wrote nothing. One test holds the disk back to look at the time between accepting a width and
// writing it.
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

std::tuple<double, double, double> fields(const RailViewWidth& width) {
  return {width.minWidth(), width.idealWidth(), width.maxWidth()};
}

}  // namespace

TEST(RailViewWidthTest, TheConstructorNormalises) {
  struct Case {
    double min, ideal, max;
    std::tuple<double, double, double> expected;
  };
  // A negative or missing minimum becomes 0 and a missing maximum becomes infinity. A maximum
  // below the minimum is raised to it, so 200, 100, 150 gives 200 for all three. The ideal is then
  // clamped, and one that is not finite falls to the minimum: 180, not a number, 400 gives an
  // ideal of 180.
  const Case cases[] = {
      {-10, 50, 30, {0, 30, 30}},
      {200, 100, 150, {200, 200, 200}},
      {180, notANumber, 400, {180, 180, 400}},
      {180, 5000, inf, {180, 5000, inf}},
      {notANumber, -inf, notANumber, {0, 0, inf}},
  };
  for (const auto& c : cases) EXPECT_EQ(fields(RailViewWidth(c.min, c.ideal, c.max)), c.expected) << c.min;

  EXPECT_EQ(fields(RailViewWidth::defaultWidth()), std::make_tuple(180.0, 240.0, 400.0));
  // Ordinary comparisons with not a number are all false, so this input needs its own answer, and
  // that is the lower bound.
  EXPECT_EQ(RailViewWidth::defaultWidth().clamped(notANumber), 180);
  EXPECT_EQ(RailViewWidth::defaultWidth().clamped(1000), 400);
  EXPECT_EQ(fields(RailViewWidth::defaultWidth().withIdealWidth(10)), std::make_tuple(180.0, 180.0, 400.0));
}

namespace {

struct WidthFileTest : ::testing::Test {
  std::filesystem::path file = kivo::test::makeTempDirectory("rail") / "nested" / "widths.plist";

  void write(const defaults::DefaultsValue& value) {
    // The folder is made here because these tests put a file in place before any store has had a
    // reason to create it.
    std::filesystem::create_directories(file.parent_path());
    defaults::writePropertyListFile(file, value);
  }
};

}  // namespace

TEST_F(WidthFileTest, AStoreOnAMissingFileCreatesItAtTheFirstAcceptedWriteAndANewStoreReadsIt) {
  FileRailViewWidthStore store(file);
  EXPECT_EQ(store.value("owner"), std::nullopt);
  // None of these may reach the file. The empty owner and the removal of an absent entry below are
  // likewise no reason to write.
  for (double refused : {0.0, -5.0, inf, notANumber}) store.setValue(refused, "owner");
  store.setValue(320, "");
  store.removeValue("owner");
  EXPECT_FALSE(std::filesystem::exists(file.parent_path())) << "nothing accepted, nothing written";

  store.setValue(320, "owner");
  const auto bytes = kivo::platform::paths::readFile(file);
  // The first eight bytes mark the binary property list format.
  EXPECT_EQ(bytes.substr(0, 8), "bplist00");
  // The mask keeps the permission bits for owner, group and others and leaves out the special
  // bits. What remains must be reading and writing for the owner alone.
  EXPECT_EQ((std::filesystem::status(file).permissions() & std::filesystem::perms::all),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(FileRailViewWidthStore(file).value("owner"), 320);
}

TEST_F(WidthFileTest, WithABackgroundWriterAWidthIsKeptAtOnceAndAStoreMadeBeforeTheDiskIsDoneReadsIt) {
  FileRailViewWidthStore store(file);
  kivo::test::HeldDisk disk;
  store.setValue(300, "owner");  // returns while the disk holds its write
  ASSERT_TRUE(disk.holdsAWrite());
  // Arrives while the write of 300 is still held, so the newer width must replace it both in
  // memory and in what finally lands on disk.
  store.setValue(320, "owner");
  EXPECT_EQ(store.value("owner"), 320);
  EXPECT_FALSE(std::filesystem::exists(file));
  // No file exists yet, so this fresh store can only have got 320 from the write that is still
  // pending.
  EXPECT_EQ(FileRailViewWidthStore(file).value("owner"), 320);

  disk.letThrough();
  // Asserted because the read that follows would otherwise race with the writer.
  ASSERT_TRUE(kivo::platform::paths::finishBackgroundWrites(std::chrono::seconds(10)));
  EXPECT_EQ(defaults::readPropertyListFile(file), defaults::DefaultsValue(defaults::DefaultsDictionary{{"owner", 320.0}}));
}

TEST_F(WidthFileTest, AnythingButADictionaryOfNumbersLoadsEmptyAndIsReplacedByTheNextWrite) {
  // The second root has a valid 300 beside a text entry. That one bad entry rejects the whole
  // dictionary, so a reads as none too.
  for (const auto& root : {defaults::DefaultsValue(defaults::DefaultsArray{defaults::DefaultsValue(1.0)}),
                           defaults::DefaultsValue(defaults::DefaultsDictionary{
                               {"a", defaults::DefaultsValue(300.0)}, {"b", defaults::DefaultsValue("wide")}})}) {
    write(root);
    FileRailViewWidthStore store(file);
    EXPECT_EQ(store.value("a"), std::nullopt);
    store.setValue(250, "c");
    const auto reread = defaults::readPropertyListFile(file);
    // The rewrite starts from the empty state that was loaded, so nothing of the old content
    // survives beside c.
    EXPECT_EQ(reread, defaults::DefaultsValue(defaults::DefaultsDictionary{{"c", defaults::DefaultsValue(250.0)}}));
  }

  // These bytes do not parse at all; the store must still come up, and come up empty.
  kivo::platform::paths::writeFileAtomically(file, std::string("not a property list"));
  EXPECT_EQ(FileRailViewWidthStore(file).value("c"), std::nullopt);
}

TEST_F(WidthFileTest, EntriesThatAreNotPositiveStayInTheFileButReadAsNone) {
  // All three are numbers, so the dictionary loads, and the filter for positive values applies
  // when an entry is read.
  write(defaults::DefaultsValue(defaults::DefaultsDictionary{{"zero", defaults::DefaultsValue(0.0)},
                                                             {"minus", defaults::DefaultsValue(-1.0)},
                                                             {"whole", defaults::DefaultsValue(std::int64_t{300})}}));
  FileRailViewWidthStore store(file);
  EXPECT_EQ(store.value("zero"), std::nullopt);
  EXPECT_EQ(store.value("minus"), std::nullopt);
  EXPECT_EQ(store.value("whole"), 300);

  // The file holds an integer that a rewrite would turn into a real: equal bytes mean no write.
  const auto before = kivo::platform::paths::readFile(file);
  store.removeValue("absent");
  EXPECT_EQ(kivo::platform::paths::readFile(file), before);

  store.removeValue("minus");
  const auto reread = *defaults::readPropertyListFile(file).as<defaults::DefaultsDictionary>();
  EXPECT_FALSE(reread.contains("minus"));
  // Removing one entry rewrites the file with the others, including zero, which the store itself
  // reports as none.
  EXPECT_TRUE(reread.contains("zero"));
}
