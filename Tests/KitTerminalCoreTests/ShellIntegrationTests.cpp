#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "KitTerminalCore/ShellIntegration.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "Platform/Paths/StandardDirectories.hpp"
#include "Support/AwaitTask.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::kit_terminal_core {
namespace {

namespace fs = std::filesystem;
using Shell = ShellIntegration::Shell;

std::string readText(const fs::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ShellIntegration, DetectsBashOnlyByTheLastComponentOfShell) {
  const std::vector<std::pair<std::optional<std::string>, Shell>> cases{
      {std::nullopt, Shell::zsh},       {"/usr/local/bin/bash", Shell::bash}, {"/bin/bash", Shell::bash},
      {"/bin/sh", Shell::zsh},          {"/opt/homebrew/bin/fish", Shell::zsh}, {"", Shell::zsh},
      {"/bin/bash-5", Shell::zsh}};
  for (const auto& [value, expected] : cases) {
    ShellIntegration::Environment environment;
    if (value) environment["SHELL"] = *value;
    EXPECT_EQ(ShellIntegration::detectShell(environment), expected) << value.value_or("(unset)");
  }
  EXPECT_EQ(ShellIntegration::shellFromRawValue("bash"), Shell::bash);
  EXPECT_EQ(ShellIntegration::shellFromRawValue("Bash"), std::nullopt);
}

TEST(ShellIntegration, ArgumentsAndEntriesPerShellAndLogin) {
  platform::async::ScopedMainActor mainActor;
  const fs::path zshDirectory = ShellIntegration::artifactDirectory(Shell::zsh);
  const fs::path bashDirectory = ShellIntegration::artifactDirectory(Shell::bash);
  const std::string home = platform::paths::homeDirectory()->string();
  struct Case {
    Shell shell;
    bool isLogin;
    std::vector<std::string> arguments;
    std::vector<std::string> entries;
  };
  const std::vector<Case> cases{
      {Shell::zsh, true, {"-l", "-i"},
       {"KIVO_INJECTION=1", "ZDOTDIR=" + zshDirectory.string(), "USER_ZDOTDIR=" + home, "KIVO_SHELL_LOGIN=1"}},
      {Shell::zsh, false, {"-i"}, {"KIVO_INJECTION=1", "ZDOTDIR=" + zshDirectory.string(), "USER_ZDOTDIR=" + home}},
      {Shell::bash, true, {"--init-file", (bashDirectory / "kivo_bash_integration.sh").string(), "-i"},
       {"KIVO_INJECTION=1", "KIVO_SHELL_LOGIN=1"}},
      {Shell::bash, false, {"--init-file", (bashDirectory / "kivo_bash_integration.sh").string(), "-i"},
       {"KIVO_INJECTION=1"}},
  };
  for (const auto& entry : cases) {
    const auto setup = test::await(mainActor, ShellIntegration::makeSetup(entry.shell, {"ZDOTDIR="}, entry.isLogin));
    EXPECT_EQ(setup.shellArguments, entry.arguments);
    EXPECT_EQ(setup.additionalEnvironment, entry.entries);
  }
}

TEST(ShellIntegration, TheChildSeesTheIntegrationDirectoryWhenTheServerHasAZdotdir) {
  platform::async::ScopedMainActor mainActor;
  const auto base = ShellIntegration::makeEnvironment({"TERM=xterm-256color", "LANG=en_US.UTF-8"}, "/bin/zsh",
                                                      {{"ZDOTDIR", "/custom"}, {"PATH", "/mine"}});
  EXPECT_EQ(std::count(base.begin(), base.end(), "ZDOTDIR=/custom"), 1);
  EXPECT_EQ(std::count(base.begin(), base.end(), "TERM_PROGRAM=Kivo_Terminal"), 1);
  EXPECT_EQ(std::count(base.begin(), base.end(), "PATH=/usr/local/bin:/usr/bin:/bin:/usr/local/sbin:/usr/sbin:/sbin"),
            1);
  const auto setup = test::await(mainActor, ShellIntegration::makeSetup(Shell::zsh, base, true));
  std::vector<std::string> entries = base;
  entries.insert(entries.end(), setup.additionalEnvironment.begin(), setup.additionalEnvironment.end());

  const auto child = ShellIntegration::childEnvironment(entries);
  std::map<std::string, std::vector<std::string>> byName;
  for (const auto& entry : child) byName[entry.substr(0, entry.find('='))].push_back(entry.substr(entry.find('=') + 1));
  for (const auto& [name, values] : byName) EXPECT_EQ(values.size(), 1u) << name;
  EXPECT_EQ(byName["ZDOTDIR"].front(), ShellIntegration::artifactDirectory(Shell::zsh).string());
  EXPECT_EQ(byName["USER_ZDOTDIR"].front(), "/custom");
  EXPECT_EQ(byName["SHELL"].front(), "/bin/zsh");

  // Without a ZDOTDIR of the server's, the user's startup directory is the home directory.
  const auto plain = ShellIntegration::makeEnvironment({}, "/bin/zsh", {{"ZDOTDIR", ""}});
  EXPECT_EQ(std::count_if(plain.begin(), plain.end(), [](const auto& e) { return e.starts_with("ZDOTDIR="); }), 0);
}

TEST(ShellIntegration, ArtifactsArePrivateAndRewrittenOnlyWhenOneGoesMissing) {
  platform::async::ScopedMainActor mainActor;
  const fs::path directory = test::await(mainActor, ShellIntegration::ArtifactStore::shared().directory(Shell::zsh));
  EXPECT_EQ(directory, ShellIntegration::artifactDirectory(Shell::zsh));
  EXPECT_TRUE(directory.string().starts_with(platform::paths::temporaryDirectory().string()));
  for (const auto& [name, content] : ShellIntegration::artifactFiles(Shell::zsh)) {
    EXPECT_EQ(readText(directory / name), content) << name;
    EXPECT_FALSE(content.ends_with("\n")) << name;
    EXPECT_EQ(fs::status(directory / name).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
  }

  // All files in place: a changed one is left as it is.
  platform::paths::writeFileAtomically(directory / ".zprofile", "changed");
  (void)test::await(mainActor, ShellIntegration::ArtifactStore::shared().directory(Shell::zsh));
  EXPECT_EQ(readText(directory / ".zprofile"), "changed");

  // One missing: the set is written again, the changed file too.
  fs::remove(directory / ".zlogin");
  (void)test::await(mainActor, ShellIntegration::ArtifactStore::shared().directory(Shell::zsh));
  EXPECT_TRUE(fs::exists(directory / ".zlogin"));
  EXPECT_NE(readText(directory / ".zprofile"), "changed");

  // A planted link is replaced by a file of our own, never written through.
  const fs::path outside = test::makeTempDirectory("outside") / "target";
  platform::paths::writeFileAtomically(outside, "theirs");
  fs::remove(directory / ".zshenv");
  fs::create_symlink(outside, directory / ".zshenv");
  (void)ShellIntegration::writeArtifacts(Shell::zsh);
  EXPECT_FALSE(fs::is_symlink(directory / ".zshenv"));
  EXPECT_EQ(readText(outside), "theirs");
}

TEST(ShellIntegration, RefusesAnArtifactDirectoryItCannotMakeOrThatOthersCanEnter) {
  const fs::path directory = ShellIntegration::artifactDirectory(Shell::bash);
  fs::remove_all(directory);
  platform::paths::writeFileAtomically(directory, "in the way");
  EXPECT_THROW(
      {
        try {
          (void)ShellIntegration::writeArtifacts(Shell::bash);
        } catch (const ShellIntegrationError& error) {
          EXPECT_EQ(error.errorCase(), ShellIntegrationError::Case::failedToCreateTempDirectory);
          EXPECT_STREQ(error.what(), "Failed to create temporary directory for shell integration.");
          throw;
        }
      },
      ShellIntegrationError);
  fs::remove(directory);

  fs::create_directory(directory);
  fs::permissions(directory, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all);
  EXPECT_THROW((void)ShellIntegration::writeArtifacts(Shell::bash), ShellIntegrationError);
  EXPECT_FALSE(fs::exists(directory / "kivo_bash_integration.sh"));
  fs::remove_all(directory);
  EXPECT_EQ(ShellIntegration::writeArtifacts(Shell::bash), directory);
}

}  // namespace
}  // namespace kivo::kit_terminal_core
