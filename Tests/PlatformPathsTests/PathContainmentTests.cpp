#include <gtest/gtest.h>

#include "Platform/Paths/PathContainment.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::platform::paths {
namespace {

namespace fs = std::filesystem;

TEST(PathContainment, ComparesWholeComponentsOfTheStandardForms) {
  const struct {
    const char* candidate;
    const char* directory;
    bool within;
  } cases[] = {
      {"/a/b", "/a/b", true},   {"/a/b/c", "/a/b/", true},    {"/a/b/./c/../d", "/a/b", true},
      {"/a/bc", "/a/b", false}, {"/a/b/../c", "/a/b", false}, {"/a", "/a/b", false},
      {"/anything", "/", true}, {"/a/b/", "/a/b", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(isWithin(c.candidate, c.directory), c.within) << c.candidate << " in " << c.directory;
  EXPECT_EQ(standardPath("/a/./b//c/../"), "/a/b");
  EXPECT_EQ(standardPath("/"), "/");
}

TEST(PathContainment, ResolvingFollowsLinksOfTheExistingPartOnly) {
  const auto root = fs::canonical(test::makeTempDirectory("contain"));
  fs::create_directories(root / "base");
  fs::create_directories(root / "elsewhere");
  fs::create_directory_symlink(root / "elsewhere", root / "base" / "link");
  EXPECT_EQ(resolvedPath(root / "base" / "link" / "missing" / "x"), root / "elsewhere" / "missing" / "x");
  EXPECT_EQ(resolvedPath(root / "base" / "new" / ".." / "file"), root / "base" / "file");
  EXPECT_FALSE(isWithin(resolvedPath(root / "base" / "link"), resolvedPath(root / "base")));
  EXPECT_TRUE(isWithin(resolvedPath(root / "base" / "plain"), resolvedPath(root / "base")));
  // A link whose target is missing leads there too, as a write through it would; so does a relative
  // one, from the folder that holds it, and a chain of them.
  fs::create_symlink(root / "elsewhere" / "new.txt", root / "base" / "dangling");
  fs::create_symlink("../elsewhere/later", root / "base" / "relative");
  fs::create_symlink("relative", root / "base" / "chain");
  EXPECT_EQ(resolvedPath(root / "base" / "dangling"), root / "elsewhere" / "new.txt");
  EXPECT_EQ(resolvedPath(root / "base" / "chain" / "x"), root / "elsewhere" / "later" / "x");
  // A component the system refuses to look at (a name too long) fails the walk of the whole path;
  // the link in front of it still leads elsewhere.
  const std::string overlong(300, 'n');
  EXPECT_EQ(resolvedPath(root / "base" / "link" / overlong / "x"), root / "elsewhere" / overlong / "x");
}

TEST(PathContainment, ConfinesRelativeNamesToTheDirectory) {
  const auto root = fs::canonical(test::makeTempDirectory("confine"));
  const auto base = root / "base";
  fs::create_directories(base);
  fs::create_directories(root / "elsewhere");
  fs::create_directory_symlink(root / "elsewhere", base / "link");
  const struct {
    const char* name;
    LinkHandling last;
    std::optional<fs::path> expected;
  } cases[] = {
      {"plain/x", LinkHandling::target, base / "plain" / "x"},
      {"./plain//x/", LinkHandling::target, base / "plain" / "x"},
      {".", LinkHandling::target, base},
      {"../base/x", LinkHandling::target, std::nullopt},
      {"a/../x", LinkHandling::target, std::nullopt},
      {"/etc/passwd", LinkHandling::target, std::nullopt},
      {"link/x", LinkHandling::entry, std::nullopt},
      {"link", LinkHandling::target, std::nullopt},
      {"link", LinkHandling::entry, base / "link"},
  };
  for (const auto& c : cases) EXPECT_EQ(confinedPath(base, c.name, c.last), c.expected) << c.name;
}

}  // namespace
}  // namespace kivo::platform::paths
