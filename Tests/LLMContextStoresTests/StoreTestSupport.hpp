/*
 * Gives store tests a way to run a task to its end on the test's own thread, and ways to look at
 * store files without the store. Tests await tasks through the fixture, and read modes and bytes
 * straight from the file system.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Persistence/Connection.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::llm_context_stores::testing {

// A main actor for awaiting the stores, and a data directory that does not exist yet.
class StoreTest : public ::testing::Test {
 protected:
  platform::async::ScopedMainActor mainActor;
  std::filesystem::path directory = kivo::test::makeTempDirectory("llm-context-stores") / "data" / "plugin";

  template <class T>
  T await(platform::async::Task<T> task) {
    auto handle = platform::async::spawn(std::move(task));
    mainActor.runUntilIdle();
    // A task still suspended once the actor is idle fails here. ASSERT_TRUE would not compile,
    // since it needs a function returning void.
    EXPECT_TRUE(handle.isFinished());
    return handle.result();
  }

  // Creates the file if needed but not its directory, which the caller must have made.
  platform::persistence::Connection rawConnection(const std::string& fileName) const {
    platform::persistence::ConnectionOptions options;
    options.mode = platform::persistence::OpenMode::readWriteCreate;
    return platform::persistence::Connection::open(directory / fileName, options);
  }

  static std::filesystem::perms modeOf(const std::filesystem::path& path) {
    // The mask drops set-id and sticky bits, leaving just the 0777 part to compare.
    return std::filesystem::status(path).permissions() & std::filesystem::perms::all;
  }

  static std::string bytesOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
};

inline constexpr auto privateFileMode = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
inline constexpr auto privateDirectoryMode = std::filesystem::perms::owner_all;

}  // namespace kivo::llm_context_stores::testing
