#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "FileSystemTestSupport.hpp"
#include "KitFileSystem/WorkspaceFileError.hpp"
#include "KitFileSystem/WorkspacePathResolver.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::kit_file_system {
namespace {

namespace fs = std::filesystem;

TEST(WorkspacePathResolver, ResolvesPlainPathsFileURLsAndTheHomeDirectory) {
  const fs::path home = std::getenv("HOME");
  const fs::path directory = kivo::test::makeTempDirectory("cwd");
  const fs::path previous = fs::current_path();
  fs::current_path(directory);
  struct Case {
    std::string text;
    fs::path expected;
  };
  const Case cases[] = {
      {"  /tmp/a.txt \n", "/tmp/a.txt"},
      {"/tmp/dir/", "/tmp/dir"},
      {"/", "/"},
      {"file:///tmp/with%20blank.txt", "/tmp/with blank.txt"},
      {"file://localhost/tmp/x", "/tmp/x"},
      {"FILE:///tmp/upper", "/tmp/upper"},
      {"file:///tmp/un encoded%20part", "/tmp/un encoded part"},     // no valid URL: prefix stripped, decoded
      {"File://localhost/tmp/a b/localhost", "/tmp/a b/localhost"},  // only the leading localhost goes
      {"file:///tmp/bad%zz escape", "/tmp/bad%zz escape"},           // invalid escapes stay as written
      {"~", home},
      {"~/notes/todo.md", home / "notes" / "todo.md"},
      {"name.txt", directory / "name.txt"},
      {"~root/x", "/root/x"},
      {"~kivo-no-such-user/x", directory / "~kivo-no-such-user" / "x"},  // unknown users stay literal
  };
  for (const auto& test : cases) {
    EXPECT_EQ(WorkspacePathResolver::fileURL(test.text), test.expected) << test.text;
  }
  fs::current_path(previous);
}

TEST(WorkspaceFileError, TheDescriptionIsTheMessageItself) {
  const WorkspaceFileError error("String to replace not found in file.\nString: ‘x’");
  EXPECT_STREQ(error.what(), "String to replace not found in file.\nString: ‘x’");
  EXPECT_EQ(error.errorDescription(), error.message());
  EXPECT_EQ(error, WorkspaceFileError("String to replace not found in file.\nString: ‘x’"));
  EXPECT_FALSE(error == WorkspaceFileError("other"));
}

}  // namespace
}  // namespace kivo::kit_file_system
