// The kivo:// requests: strict parsing of what anyone may send, and the queue that holds them
// until the kernel is ready and then hands them on in order.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "KernelCore/KernelCoreContainer.hpp"
#include "KivoDesktopShell/DesktopURLRequest.hpp"
#include "KivoDesktopShell/HostExternalRequests.hpp"
#include "KivoFactory/KernelBootstrapper.hpp"
#include "KivoFinder/FinderBundle.hpp"
#include "KivoFinder/FinderRequests.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"

namespace kivo::kivo_desktop {
namespace {

namespace fs = std::filesystem;

// A folder with a sub-folder "a b+c", a file, a link to the sub-folder, one to the folder itself (as
// where the home is reached through a link), one to the file and one to nothing.
struct Folders {
  Folders() {
    root = fs::canonical(fs::temp_directory_path()) / ("kivo-url-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "a b+c");
    std::ofstream(root / "file.txt") << "x";
    fs::create_directory_symlink(root / "a b+c", root / "link");
    fs::create_directory_symlink(root, root.string() + "-home");
    fs::create_symlink(root / "file.txt", root / "file-link");
    fs::create_symlink(root / "missing", root / "dangling");
  }
  ~Folders() {
    fs::remove(root.string() + "-home");
    fs::remove_all(root);
  }
  fs::path root;
};

std::string encoded(const fs::path& path) {
  std::string out;
  for (unsigned char c : path.string()) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') out += char(c);
    else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

TEST(DesktopURL, TakesOnlyTheTwoFinderRequestsSpelledExactly) {
  const Folders folders;
  const fs::path sub = folders.root / "a b+c";
  const std::string open = "kivo://finder/open-project?path=";
  struct Case {
    std::string url;
    std::optional<DesktopURLRequest> expected;
  };
  const std::vector<Case> cases = {
      {open + encoded(sub), OpenProjectRequest{sub}},
      {"KIVO://Finder/open-project?path=" + encoded(sub), OpenProjectRequest{sub}},
      {open + encoded(sub) + "%2F", OpenProjectRequest{sub}},
      {"kivo://finder/show-hidden?value=true", ShowHiddenFilesRequest{true}},
      {"kivo://finder/show-hidden?value=false", ShowHiddenFilesRequest{false}},
      // A folder reached through links is the folder they lead to.
      {open + encoded(folders.root / "link"), OpenProjectRequest{sub}},
      {open + encoded(folders.root / "link") + "%2F", OpenProjectRequest{sub}},
      {open + encoded(fs::path(folders.root.string() + "-home") / "a b+c"), OpenProjectRequest{sub}},
      // The folder must be absolute, free of dot segments, and an existing directory.
      {open + encoded(folders.root / "a b+c" / ".." / "a b+c"), std::nullopt},
      {open + encoded(folders.root / "." / "a b+c"), std::nullopt},
      {open + encoded(folders.root / "link" / ".."), std::nullopt},
      {open + encoded(folders.root / "file-link"), std::nullopt},
      {open + encoded(folders.root / "dangling"), std::nullopt},
      {open + encoded(folders.root / "file.txt"), std::nullopt},
      {open + encoded(folders.root / "missing"), std::nullopt},
      {open + "relative%2Fpath", std::nullopt},
      {open, std::nullopt},
      // "+" is not a space: the decoded value names another folder.
      {open + encoded(folders.root) + "%2Fa+b%2Bc", std::nullopt},
      // Exactly one query item, on the exact path, without user, port or fragment.
      {open + encoded(sub) + "&path=" + encoded(sub), std::nullopt},
      {open + encoded(sub) + "#x", std::nullopt},
      {"kivo://me@finder/open-project?path=" + encoded(sub), std::nullopt},
      {"kivo://finder:80/open-project?path=" + encoded(sub), std::nullopt},
      {"kivo://finder/open-project/?path=" + encoded(sub), std::nullopt},
      {"kivo://finder/open-project?folder=" + encoded(sub), std::nullopt},
      {"kivo://other/open-project?path=" + encoded(sub), std::nullopt},
      {"https://finder/open-project?path=" + encoded(sub), std::nullopt},
      {"kivo:/finder/open-project?path=" + encoded(sub), std::nullopt},
      {"kivo://finder/show-hidden?value=TRUE", std::nullopt},
      {"kivo://finder/show-hidden?value=1", std::nullopt},
      {"kivo://finder/show-hidden", std::nullopt},
      {"kivo://finder/start-turn?prompt=rm", std::nullopt},
      {"not a url", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(parseDesktopURL(c.url), c.expected);
  }
}

// What the file manager's extension sends for a folder shown through a link, with the scheme it is
// built with, is the request for the folder the link leads to.
TEST(DesktopURL, TakesTheExtensionsRequestsForFoldersShownThroughLinks) {
  const Folders folders;
  ASSERT_TRUE(kivo_finder::appURLScheme());
  for (const fs::path& shown : {folders.root / "link", fs::path(folders.root.string() + "-home") / "a b+c", folders.root / "a b+c"}) {
    SCOPED_TRACE(shown.string());
    const auto url = kivo_finder::makeOpenProjectURL(*kivo_finder::appURLScheme(), shown);
    ASSERT_TRUE(url);
    EXPECT_EQ(parseDesktopURL(*url), std::optional<DesktopURLRequest>(OpenProjectRequest{folders.root / "a b+c"})) << *url;
  }
  const auto show = kivo_finder::makeShowHiddenURL(*kivo_finder::appURLScheme(), true);
  ASSERT_TRUE(show);
  EXPECT_EQ(parseDesktopURL(*show), std::optional<DesktopURLRequest>(ShowHiddenFilesRequest{true}));
}

TEST(DesktopURL, RequestsWaitForTheReadyKernelAndThenGoInTheOrderTheyCame) {
  platform::async::ScopedMainActor main;
  const Folders folders;
  kivo_factory::HostManifest manifest;
  manifest.identity.appName = "Test";
  manifest.storage.dataRootDirectoryOverride = [root = folders.root] { return std::optional(root); };
  ::setenv("KIVO_MIN_FREE_DISK_BYTES", "0", 1);
  auto bootstrapper = std::make_shared<kivo_factory::KernelBootstrapper>(std::move(manifest));
  std::vector<std::string> handled;
  const auto requests = HostExternalRequests::make(bootstrapper, [&](kernel_core::KernelCoreContainer&, const DesktopURLRequest& r) {
    const auto* open = std::get_if<OpenProjectRequest>(&r);
    handled.push_back(open ? open->folder.filename().string() : "hidden");
  });
  EXPECT_TRUE(requests->receive("kivo://finder/open-project?path=" + encoded(folders.root / "a b+c")));
  EXPECT_FALSE(requests->receive("kivo://finder/open-project?path=%2Fnowhere"));
  EXPECT_TRUE(requests->receive("kivo://finder/show-hidden?value=true"));
  EXPECT_TRUE(handled.empty());
  EXPECT_EQ(requests->pendingCount(), 2u);

  platform::async::spawn([bootstrapper]() -> platform::async::Task<void> { co_await bootstrapper->boot(); });
  main.runUntilIdle();
  ASSERT_TRUE(bootstrapper->kernel()) << "the kernel did not boot";
  EXPECT_EQ(handled, (std::vector<std::string>{"a b+c", "hidden"}));
  EXPECT_EQ(requests->pendingCount(), 0u);
  // Once ready, a request goes through at once.
  EXPECT_TRUE(requests->receive("kivo://finder/show-hidden?value=false"));
  EXPECT_EQ(handled.size(), 3u);
  platform::async::spawn([bootstrapper]() -> platform::async::Task<void> { co_await bootstrapper->shutdown(); });
  main.runUntilIdle();
  ::unsetenv("KIVO_MIN_FREE_DISK_BYTES");
}

}  // namespace
}  // namespace kivo::kivo_desktop
