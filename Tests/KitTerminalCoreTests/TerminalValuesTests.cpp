/*
 * Checks three separate pieces of the terminal core: the theme table, the check of a working
 * directory, and the set of terminal tabs. The theme tests compare whole color sets with the
 * default, so a wrong fallback shows as an unexpected equality. The directory test builds real
 * files and permissions in a temporary folder and reads both the error's case and its text. The
 * tab tests drive one view model through the fixture and look at the order of sessions, the
 * selection and the default directory after each step; these steps build on one another, so their
 * order matters.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "KitTerminalCore/TerminalTabsViewModel.hpp"
#include "KitTerminalCore/TerminalThemeAdapter.hpp"
#include "KitTerminalCore/TerminalWorkingDirectory.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::kit_terminal_core {
namespace {

namespace fs = std::filesystem;
using Case = TerminalWorkingDirectoryError::Case;

TEST(TerminalThemeAdapter, ThemeIdsAreExactAndEveryOtherIdIsTheDarkDefault) {
  const auto dark = TerminalThemeAdapter::colorsIsDark(true);
  // Ids are matched with their exact case: "XCODE-DARK" falls back to the default although
  // "xcode-dark" is a theme of its own.
  for (const char* id : {"Nord", "XCODE-DARK", "", "unknown"}) EXPECT_EQ(TerminalThemeAdapter::colors(id), dark) << id;
  // Without this line the loop above would also pass if each id gave the default colors.
  EXPECT_NE(TerminalThemeAdapter::colors("nord"), dark);
  // xcode-dark differs from the default only in text and caret.
  const auto xcode = TerminalThemeAdapter::colors("xcode-dark");
  EXPECT_EQ(xcode.background, dark.background);
  EXPECT_EQ(xcode.ansiColors, dark.ansiColors);
  EXPECT_EQ(xcode.foreground, (PlatformColor{1, 1, 1, 1}));
  EXPECT_EQ(dark.foreground, PlatformColor::grey(0.92, 1));
  EXPECT_EQ(TerminalThemeAdapter::colorsIsDark(false).background, (PlatformColor{1, 1, 1, 1}));

  const auto solarizedDark = TerminalThemeAdapter::colors("solarized-dark");
  const auto solarizedLight = TerminalThemeAdapter::colors("solarized-light");
  // Both solarized themes share one palette and differ in the background, so a change to that
  // palette shows in both.
  EXPECT_EQ(solarizedDark.ansiColors, solarizedLight.ansiColors);
  EXPECT_NE(solarizedDark.background, solarizedLight.background);
  // In the sixteen ANSI colors, 9 is the bright form of 1; this theme uses the same color for the
  // two.
  EXPECT_EQ(solarizedDark.ansiColors[9], solarizedDark.ansiColors[1]);
  EXPECT_EQ(TerminalThemeAdapter::TerminalColors("dracula"), TerminalThemeAdapter::colors("dracula"));
}

TEST(TerminalThemeAdapter, PaletteComponentsAreTruncatedSixteenBitValues) {
  // A component is multiplied by 65535 and cut, not rounded: 0.267 gives 17497.845 and so 17497,
  // where rounding would give 17498.
  EXPECT_EQ(EmulatorColor::fromComponents(0.267, 0, 1), (EmulatorColor{17497, 0, 65535}));
  // Values outside 0 to 1 are clamped first, so -1 becomes 0 and 2 becomes 65535; 0.5 gives
  // 32767.5, cut to 32767.
  EXPECT_EQ(EmulatorColor::fromComponents(-1, 2, 0.5), (EmulatorColor{0, 65535, 32767}));
  // Entry 1 of the default dark palette is 1, 0.267, 0.333.
  EXPECT_EQ(TerminalThemeAdapter::colorsIsDark(true).ansiColors[1], (EmulatorColor{65535, 17497, 21823}));
  EXPECT_EQ(TerminalThemeAdapter::colors("monokai").ansiColors.size(), 16u);
}

TEST(TerminalWorkingDirectory, AcceptsDirectoriesAndExplainsEverythingElse) {
  const fs::path root = test::makeTempDirectory("wd");
  const fs::path file = root / "file";
  platform::paths::writeFileAtomically(file, "x");
  const fs::path closed = root / "closed";
  fs::create_directory(closed);
  // The owner keeps read and write but loses execute, which on a directory is the right to enter
  // it. The check therefore has to ask for that right and not merely for readability.
  fs::permissions(closed, fs::perms::owner_read | fs::perms::owner_write);
  fs::create_directory_symlink(root, root / "link");

  // No value and an empty string both count as "no directory chosen" and pass without any lookup
  // of a path.
  EXPECT_NO_THROW(TerminalWorkingDirectory::validate(std::nullopt));
  EXPECT_NO_THROW(TerminalWorkingDirectory::validate(""));
  EXPECT_NO_THROW(TerminalWorkingDirectory::validate(root.string()));
  EXPECT_NO_THROW(TerminalWorkingDirectory::validate((root / "link").string()));

  // Each row holds the path, the expected case and the start of the message. "~" is taken
  // literally, not expanded to the home folder, so it counts as missing.
  const std::vector<std::tuple<std::string, Case, std::string>> refused{
      {(root / "missing").string(), Case::notFound, "Working directory does not exist: "},
      {"~", Case::notFound, "Working directory does not exist: "},
      {file.string(), Case::notDirectory, "Working directory is not a directory: "},
      {closed.string(), Case::notAccessible, "Working directory is not accessible: "},
  };
  for (const auto& [path, expected, text] : refused) {
    if (expected == Case::notAccessible && ::geteuid() == 0) continue;  // root may enter anything
    try {
      TerminalWorkingDirectory::validate(path);
      // Reached only when validate returned without throwing, which would otherwise let the row
      // pass unnoticed.
      ADD_FAILURE() << path;
    } catch (const TerminalWorkingDirectoryError& error) {
      EXPECT_EQ(error.errorCase(), expected) << path;
      EXPECT_EQ(error.description(), text + path);
    }
  }
  // Gives the right to enter back, so that later work on the temporary tree is not stopped at this
  // folder.
  fs::permissions(closed, fs::perms::owner_all);
}

// The main actor is declared before the model, so it is built first and destroyed last; the model
// lives entirely within its lifetime. The model's theme provider answers "xcode-dark" each time it
// is asked.
class TerminalTabs : public testing::Test {
 protected:
  platform::async::ScopedMainActor mainActor;
  TerminalTabsViewModel model{[] { return std::string("xcode-dark"); }};

  // Returns a copy of the ids in tab order, which stays usable for naming tabs after their
  // sessions have been closed.
  std::vector<platform::foundation::UUID> ids() const {
    std::vector<platform::foundation::UUID> result;
    for (const auto& session : model.sessions()) result.push_back(session->id());
    return result;
  }
};

TEST_F(TerminalTabs, EnsureAddsOneSessionOnlyToAnEmptySet) {
  model.ensureSession("/work");
  ASSERT_EQ(model.sessions().size(), 1u);
  EXPECT_EQ(model.sessions()[0]->initialWorkingDirectory(), "/work");
  EXPECT_TRUE(model.isSelected(model.sessions()[0]->id()));
  // With a session present nothing is added, but the directory passed in still becomes the default
  // for sessions added later.
  model.ensureSession("/elsewhere");
  EXPECT_EQ(model.sessions().size(), 1u);
  EXPECT_EQ(model.defaultWorkingDirectory(), "/elsewhere");
  model.addSession(std::nullopt);
  EXPECT_EQ(model.sessions()[1]->initialWorkingDirectory(), "/elsewhere");
  // Clearing the default affects new sessions only from here on: the third one starts without a
  // directory.
  model.setDefaultWorkingDirectory(std::nullopt);
  model.addSession(std::nullopt);
  EXPECT_EQ(model.sessions()[2]->initialWorkingDirectory(), std::nullopt);
  EXPECT_EQ(model.sessions()[2]->title(), "Terminal");
}

TEST_F(TerminalTabs, ClosingTheSelectedTabSelectsTheLastRemaining) {
  for (int i = 0; i < 4; ++i) model.addSession(std::nullopt);
  const auto tabs = ids();
  model.selectSession(tabs[1]);
  // Tabs 0, 2 and 3 remain. The selection goes to the last, 3, and not to the neighbor 2.
  model.closeSession(tabs[1]);
  EXPECT_EQ(model.selectedSessionID(), tabs[3]);
  model.closeSession(tabs[0]);  // not selected: the selection stays
  EXPECT_EQ(model.selectedSession()->id(), tabs[3]);
  // An id that belongs to no session closes nothing, so tabs 2 and 3 are still there.
  model.closeSession(platform::foundation::UUID::random());
  EXPECT_EQ(model.sessions().size(), 2u);

  // Selecting an unknown id is not ignored: it takes the selection away from tab 3 and leaves no
  // session selected.
  model.selectSession(platform::foundation::UUID::random());
  EXPECT_EQ(model.selectedSession(), nullptr);
  for (const auto& id : ids()) EXPECT_FALSE(model.isSelected(id));

  model.closeSession(tabs[2]);
  model.selectSession(tabs[3]);
  model.closeSession(tabs[3]);
  EXPECT_TRUE(model.sessions().empty());
  EXPECT_EQ(model.selectedSessionID(), std::nullopt);
}

TEST_F(TerminalTabs, CloseAllEmptiesTheSetAndUpdateThemeReachesEverySession) {
  model.closeAllSessions();
  EXPECT_TRUE(model.sessions().empty());
  model.addSession(std::nullopt);
  model.addSession(std::nullopt);
  // One count serves for both sessions, since they were added in the same way and no theme update
  // has run yet.
  const int resets = model.sessions()[0]->terminalView()->softResetCount();
  model.updateTheme("nord");
  for (const auto& session : model.sessions()) {
    EXPECT_EQ(session->currentThemeID(), "xcode-dark");  // the provider's id wins
    EXPECT_EQ(session->terminalView()->softResetCount(), resets + 1);
  }
  model.closeAllSessions();
  EXPECT_TRUE(model.sessions().empty());
  EXPECT_EQ(model.selectedSessionID(), std::nullopt);
}

}  // namespace
}  // namespace kivo::kit_terminal_core
