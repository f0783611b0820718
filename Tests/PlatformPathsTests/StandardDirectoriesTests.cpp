#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <functional>
#include <string>

#include "PathTestSupport.hpp"
#include "Platform/Paths/StandardDirectories.hpp"
#include "PlatformPathsTests/ScopedEnvironment.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::platform::paths {
using kivo::test::permissionBits;

namespace {

namespace fs = std::filesystem;
using test::ScopedEnvironment;

fs::path privateScratch(const std::string& prefix) {
  auto directory = kivo::test::makeTempDirectory(prefix);
  ::chmod(directory.c_str(), 0700);
  return directory;
}

std::string passwordHome() {
  struct passwd* entry = ::getpwuid(::getuid());
  return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

TEST(StandardDirectories, XdgVariablesWinWhenAbsoluteAndOtherwiseFallBackBelowHome) {
  struct Location {
    const char* variable;
    const char* belowHome;
    std::function<std::optional<fs::path>()> lookup;
  };
  const Location locations[] = {
      {"XDG_DATA_HOME", ".local/share", applicationSupportDirectory},
      {"XDG_CACHE_HOME", ".cache", cachesDirectory},
      {"XDG_CONFIG_HOME", ".config", preferencesDirectory},
  };
  for (const auto& location : locations) {
    SCOPED_TRACE(location.variable);
    ScopedEnvironment environment;
    environment.set("HOME", "/home/someone");

    environment.set(location.variable, "/srv/xdg");
    EXPECT_EQ(location.lookup(), fs::path("/srv/xdg"));

    environment.set(location.variable, std::nullopt);
    EXPECT_EQ(location.lookup(), fs::path("/home/someone") / location.belowHome);

    environment.set(location.variable, "relative/dir");  // not absolute: ignored
    EXPECT_EQ(location.lookup(), fs::path("/home/someone") / location.belowHome);

    environment.set(location.variable, "");
    EXPECT_EQ(location.lookup(), fs::path("/home/someone") / location.belowHome);
  }
}

TEST(StandardDirectories, HomeComesFromTheEnvironmentOrThePasswordDatabase) {
  ScopedEnvironment environment;
  environment.set("HOME", "/home/someone");
  EXPECT_EQ(homeDirectory(), fs::path("/home/someone"));

  const std::string fromDatabase = passwordHome();
  for (const std::optional<std::string>& home : {std::optional<std::string>(), std::optional<std::string>("x")}) {
    environment.set("HOME", home);
    if (fromDatabase.empty()) {
      EXPECT_EQ(homeDirectory(), std::nullopt);
    } else {
      EXPECT_EQ(homeDirectory(), fs::path(fromDatabase));
      environment.set("XDG_DATA_HOME", std::nullopt);
      EXPECT_EQ(applicationSupportDirectory(), fs::path(fromDatabase) / ".local/share");
    }
  }
}

TEST(TemporaryDirectory, UsesAPrivateRuntimeDirectoryCreatedWith0700WhateverTheUmask) {
  ScopedEnvironment environment;
  auto runtime = privateScratch("runtime");
  environment.set("XDG_RUNTIME_DIR", runtime.string());

  mode_t previous = ::umask(0);
  auto directory = temporaryDirectory();
  ::umask(previous);

  EXPECT_EQ(directory, runtime / "kivo");
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(directory)));
  EXPECT_EQ(permissionBits(directory), 0700u);
  EXPECT_EQ(temporaryDirectory(), directory);
}

TEST(TemporaryDirectory, FallsBackToAPerUserNameBelowTmpdirWithoutAUsableRuntimeDirectory) {
  ScopedEnvironment environment;
  auto tmpdir = privateScratch("tmpdir");
  environment.set("TMPDIR", tmpdir.string());
  const fs::path expected = tmpdir / ("kivo-" + std::to_string(::geteuid()));

  auto openRuntime = privateScratch("open-runtime");
  ::chmod(openRuntime.c_str(), 0755);
  for (const std::optional<std::string>& runtime :
       {std::optional<std::string>(), std::optional<std::string>("relative"), std::optional<std::string>(openRuntime),
        std::optional<std::string>((tmpdir / "missing").string())}) {
    SCOPED_TRACE(runtime.value_or("(unset)"));
    environment.set("XDG_RUNTIME_DIR", runtime);
    EXPECT_EQ(temporaryDirectory(), expected);
    EXPECT_EQ(permissionBits(expected), 0700u);
  }
  EXPECT_FALSE(fs::exists(openRuntime / "kivo"));
}

TEST(TemporaryDirectory, NeverUsesADirectoryPlantedAtItsName) {
  struct Plant {
    const char* name;
    std::function<void(const fs::path& at, const fs::path& elsewhere)> make;
    bool needsRoot = false;
  };
  const Plant plants[] = {
      {"symbolic link to a private directory",
       [](const fs::path& at, const fs::path& elsewhere) { fs::create_directory_symlink(elsewhere, at); }},
      {"directory open to everyone",
       [](const fs::path& at, const fs::path&) {
         fs::create_directory(at);
         ::chmod(at.c_str(), 0777);
       }},
      {"directory readable by the group",
       [](const fs::path& at, const fs::path&) {
         fs::create_directory(at);
         ::chmod(at.c_str(), 0740);
       }},
      {"private directory of another user",
       [](const fs::path& at, const fs::path&) {
         fs::create_directory(at);
         ::chmod(at.c_str(), 0700);
         ASSERT_EQ(::chown(at.c_str(), 65534, 65534), 0);
       },
       true},
  };
  for (const auto& plant : plants) {
    SCOPED_TRACE(plant.name);
    if (plant.needsRoot && ::geteuid() != 0) continue;  // only root can give a directory away
    ScopedEnvironment environment;
    auto runtime = privateScratch("planted");
    auto elsewhere = privateScratch("elsewhere");
    environment.set("XDG_RUNTIME_DIR", runtime.string());
    plant.make(runtime / "kivo", elsewhere);
    const mode_t plantedMode = permissionBits(runtime / "kivo");

    auto directory = temporaryDirectory();

    EXPECT_NE(directory, runtime / "kivo");
    EXPECT_EQ(directory.parent_path(), runtime);
    EXPECT_EQ(directory.filename().string().rfind("kivo-", 0), 0u) << directory;
    struct stat status {};
    ASSERT_EQ(::lstat(directory.c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_uid, ::geteuid());
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    EXPECT_EQ(temporaryDirectory(), directory);                // the same fresh directory from then on
    EXPECT_EQ(permissionBits(runtime / "kivo"), plantedMode);  // the plant is left alone
    EXPECT_TRUE(fs::is_empty(elsewhere));
  }
}

// A fallback made on another thread while the program ends neither crashes the exit nor is crashed by
// it: each child below keeps spoiling its fallback on a thread, so each call makes a fresh one, while
// it exits.
TEST(TemporaryDirectory, AFallbackMadeOnAnotherThreadOutlivesTheExitHandlers) {
  auto runtime = privateScratch("exit-runtime");
  fs::create_directory(runtime / "kivo");
  ::chmod((runtime / "kivo").c_str(), 0777);
  ScopedEnvironment environment;
  environment.set("XDG_RUNTIME_DIR", runtime.string());
  kivo::test::expectEachChildExitsWhileThisRuns(24, [] {
    for (;;) {
      try {
        const auto fallback = temporaryDirectory();
        std::error_code error;
        fs::remove(fallback, error);
        std::ofstream(fallback) << "not a directory";
      } catch (const fs::filesystem_error&) {
      }
    }
  });
}

}  // namespace
}  // namespace kivo::platform::paths
