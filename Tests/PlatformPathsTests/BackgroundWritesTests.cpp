#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "Platform/Paths/BackgroundWrites.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "Support/HeldDisk.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::platform::paths {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The result `done` is told, once it is.
struct Told {
  std::promise<std::error_code> promise;
  std::future<std::error_code> result = promise.get_future();
  WriteDone done() {
    return [this](const std::error_code& error) { promise.set_value(error); };
  }
};

TEST(BackgroundWrites, AWriteReturnsBeforeTheDiskIsDoneAndTheFileHoldsItOnceFinished) {
  const fs::path file = kivo::test::makeTempDirectory("background") / "settings.plist";
  kivo::test::HeldDisk disk;
  Told told;
  EXPECT_EQ(writeFileAtomicallyInBackground(file, "first", told.done()), std::nullopt);
  ASSERT_TRUE(disk.holdsAWrite());
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(finishBackgroundWrites(50ms)) << "the disk still holds the write";

  disk.letThrough();
  EXPECT_TRUE(finishBackgroundWrites(10s));
  EXPECT_EQ(readFile(file), "first");
  ASSERT_EQ(told.result.wait_for(0s), std::future_status::ready);
  EXPECT_FALSE(told.result.get());
}

TEST(BackgroundWrites, LaterWritesOfAFileComeAfterTheOneBeingMadeAndTheLastWaitingOneWins) {
  const fs::path folder = kivo::test::makeTempDirectory("background");
  const fs::path file = folder / "a", other = folder / "b";
  kivo::test::HeldDisk disk;
  Told first, second, third, beside;
  writeFileAtomicallyInBackground(file, "1", first.done());
  ASSERT_TRUE(disk.holdsAWrite());
  writeFileAtomicallyInBackground(file, "2", second.done());
  writeFileAtomicallyInBackground(other, "b", beside.done());
  writeFileAtomicallyInBackground(file, "3", third.done());
  disk.letThrough();
  ASSERT_TRUE(finishBackgroundWrites(10s));

  EXPECT_EQ(disk.written(file), (std::vector<std::string>{"1", "3"}));
  EXPECT_EQ(readFile(file), "3");
  EXPECT_EQ(readFile(other), "b");
  // The write that took the waiting one's place answers for both.
  for (Told* each : {&first, &second, &third, &beside}) {
    ASSERT_EQ(each->result.wait_for(0s), std::future_status::ready);
    EXPECT_FALSE(each->result.get());
  }
}

TEST(BackgroundWrites, AFailureIsToldWhereverTheWriteIsMade) {
  const fs::path missing = kivo::test::makeTempDirectory("background") / "no such folder" / "file";
  bool called = false;
  // Without a writer, the write is made at once and its result returned.
  const auto now = writeFileAtomicallyInBackground(missing, "x", [&](const std::error_code&) { called = true; });
  ASSERT_TRUE(now.has_value());
  EXPECT_EQ(*now, std::errc::no_such_file_or_directory);
  EXPECT_FALSE(called);

  Told later;
  {
    kivo::test::HeldDisk disk;
    disk.letThrough();
    EXPECT_EQ(writeFileAtomicallyInBackground(missing, "x", later.done()), std::nullopt);
  }
  ASSERT_EQ(later.result.wait_for(0s), std::future_status::ready);
  EXPECT_EQ(later.result.get(), std::errc::no_such_file_or_directory);
}

TEST(BackgroundWrites, TheWriterMakesWhatIsLeftAsItEndsAndWritesAreMadeAtOnceAfter) {
  const fs::path file = kivo::test::makeTempDirectory("background") / "state";
  {
    kivo::test::HeldDisk disk;
    writeFileAtomicallyInBackground(file, "queued", {});
    ASSERT_TRUE(disk.holdsAWrite());
  }
  EXPECT_EQ(readFile(file), "queued");
  EXPECT_EQ(writeFileAtomicallyInBackground(file, "now", {}), std::error_code());
  EXPECT_EQ(readFile(file), "now");
}

TEST(BackgroundWrites, WaitingForAFileEndsOnceItsWritesAreMade) {
  const fs::path file = kivo::test::makeTempDirectory("background") / "state";
  kivo::test::HeldDisk disk;
  writeFileAtomicallyInBackground(file, "made", {});
  ASSERT_TRUE(disk.holdsAWrite());
  auto waited = std::async(std::launch::async, [&] { waitForBackgroundWrites(file); });
  EXPECT_EQ(waited.wait_for(50ms), std::future_status::timeout);
  disk.letThrough();
  EXPECT_EQ(waited.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(readFile(file), "made");
}

}  // namespace
}  // namespace kivo::platform::paths
