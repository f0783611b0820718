#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "Platform/Paths/FileAttributes.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::platform::paths {
namespace {

namespace fs = std::filesystem;
using Type = FileAttributes::Type;

TEST(FileAttributes, ReportTheEntryOrWhatALinkLeadsTo) {
  const auto root = test::makeTempDirectory("attributes");
  std::ofstream(root / "file", std::ios::binary) << "12345";
  fs::create_directory(root / "folder");
  fs::create_symlink(root / "file", root / "link");
  fs::create_symlink(root / "missing", root / "dangling");

  const struct {
    const char* name;
    LinkHandling links;
    std::optional<Type> type;  // none: nothing can be read
  } cases[] = {
      {"file", LinkHandling::entry, Type::regular},          {"folder", LinkHandling::entry, Type::directory},
      {"link", LinkHandling::entry, Type::symbolicLink},     {"link", LinkHandling::target, Type::regular},
      {"dangling", LinkHandling::entry, Type::symbolicLink}, {"dangling", LinkHandling::target, std::nullopt},
      {"missing", LinkHandling::entry, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code error;
    const auto attributes = fileAttributes(root / c.name, c.links, error);
    if (!c.type) {
      EXPECT_FALSE(attributes);
      EXPECT_EQ(error, std::errc::no_such_file_or_directory);
      continue;
    }
    ASSERT_TRUE(attributes) << error.message();
    EXPECT_FALSE(error);
    EXPECT_EQ(attributes->type, *c.type);
    EXPECT_TRUE(attributes->modifiedAt);
  }
  std::error_code error;
  EXPECT_EQ(fileAttributes(root / "link", LinkHandling::target, error)->size, 5u);
}

TEST(FileAttributes, TheModificationTimeFollowsAWrite) {
  const auto file = test::makeTempDirectory("attributes") / "file";
  std::ofstream(file) << "a";
  fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(48));
  std::error_code error;
  const auto before = fileAttributes(file, LinkHandling::entry, error)->modifiedAt;
  std::ofstream(file, std::ios::app) << "b";
  const auto after = fileAttributes(file, LinkHandling::entry, error)->modifiedAt;
  ASSERT_TRUE(before && after);
  EXPECT_GT(*after - *before, std::chrono::hours(47));
  EXPECT_LT(std::chrono::system_clock::now() - *after, std::chrono::minutes(5));
}

}  // namespace
}  // namespace kivo::platform::paths
