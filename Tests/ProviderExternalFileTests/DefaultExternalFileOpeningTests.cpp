#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Platform/Async/ManualExecutor.hpp"
#include "ProviderExternalFile/DefaultExternalFileOpening.hpp"
#include "Support/TestEnvironment.hpp"

namespace {

namespace fs = std::filesystem;
using kivo::provider_external_file::DefaultExternalFileOpening;

struct ExternalFileOpeningTest : ::testing::Test {
  kivo::platform::async::ScopedMainActor main;
  DefaultExternalFileOpening service;
  std::vector<std::string> asked;
  std::vector<fs::path> received;

  DefaultExternalFileOpening::Handler handler(std::string name, bool takes = false) {
    return [this, name = std::move(name), takes](const fs::path& file) {
      asked.push_back(name);
      received.push_back(file);
      return takes;
    };
  }
};

TEST_F(ExternalFileOpeningTest, NobodyTakesAFileWithoutHandlers) {
  EXPECT_FALSE(service.open("/tmp/a.txt"));
}

TEST_F(ExternalFileOpeningTest, PluginsAreAskedInTheOrderOfTheirFirstRegistration) {
  service.registerHandler("A", handler("A1"));
  service.registerHandler("B", handler("B1"));
  service.registerHandler("A", handler("A2"));
  EXPECT_FALSE(service.open("/file"));
  EXPECT_EQ(asked, (std::vector<std::string>{"A1", "A2", "B1"}));

  // Unregistered and registered again: A comes after B now.
  service.unregister("A");
  service.registerHandler("A", handler("A3"));
  asked.clear();
  EXPECT_FALSE(service.open("/file"));
  EXPECT_EQ(asked, (std::vector<std::string>{"B1", "A3"}));

  service.unregister("nobody");
  EXPECT_EQ(service.registrationOrder(), (std::vector<std::string>{"B", "A"}));
}

TEST_F(ExternalFileOpeningTest, TheFirstHandlerThatTakesTheFileEndsTheSearch) {
  service.registerHandler("A", handler("A1", true));
  service.registerHandler("A", handler("A2"));
  service.registerHandler("B", handler("B1"));
  EXPECT_TRUE(service.open("/file"));
  EXPECT_EQ(asked, std::vector<std::string>{"A1"});
}

TEST_F(ExternalFileOpeningTest, HandlersReceiveTheResolvedFile) {
  const fs::path root = fs::canonical(kivo::test::makeTempDirectory("open"));
  fs::create_directories(root / "real" / "sub");
  fs::create_directory_symlink(root / "real", root / "link");
  service.registerHandler("A", handler("A"));
  service.open(root / "real" / "sub" / ".." / "file.txt");
  service.open(root / "link" / "sub" / "file.txt");
  service.open(root / "missing" / "." / "file.txt");
  EXPECT_EQ(received, (std::vector<fs::path>{root / "real" / "file.txt", root / "real" / "sub" / "file.txt",
                                             root / "missing" / "file.txt"}));
}

}  // namespace
