/*
 * Checks that legacy data counts as present as soon as something exists at the root path, be it an
 * empty directory or a file, and that the root is handed back as given.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ProviderLegacyData/DefaultLegacyDataProviding.hpp"
#include "Support/TestEnvironment.hpp"

namespace {

namespace fs = std::filesystem;
using kivo::provider_legacy_data::DefaultLegacyDataProviding;

TEST(DefaultLegacyDataProvidingTest, LegacyDataIsAnyEntryAtTheRoot) {
  EXPECT_FALSE(DefaultLegacyDataProviding().hasLegacyData());
  EXPECT_EQ(DefaultLegacyDataProviding().legacyDataRootDirectory(), std::nullopt);

  const fs::path scratch = kivo::test::makeTempDirectory("legacy");
  fs::create_directory(scratch / "empty");
  std::ofstream(scratch / "file") << "x";
  // The link itself exists but its target does not. It must count as absent, so the check has to
  // follow links.
  fs::create_symlink(scratch / "gone", scratch / "dangling");
  struct Case {
    const char* name;
    bool present;
  };
  for (const auto& [name, present] : {Case{"empty", true}, Case{"file", true}, Case{"missing", false},
                                      Case{"dangling", false}}) {
    DefaultLegacyDataProviding provider(scratch / name);
    EXPECT_EQ(provider.hasLegacyData(), present) << name;
    // The root is returned even where nothing exists, so a value here does not imply that data is
    // present.
    EXPECT_EQ(provider.legacyDataRootDirectory(), scratch / name);
  }
}

}  // namespace
