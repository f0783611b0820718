// The kivo-desktop program driven by the keyboard alone on the tests' private X server, as a
// screen reader sees it: Tab's walk through the workbench with the terminal's way out, and through
// every settings page; the names a screen reader reads for the controls and popups; and the
// application's menus in the settings window.

#include <gtest/gtest.h>

#include <QProcess>
#include <QMap>
#include <QString>
#include <QStringList>

#include "DesktopProgramSupport.hpp"

namespace kivo::kivo_desktop {
namespace {

using namespace program_testing;

// Starts kivo-desktop on the fresh data root `root`: the X window of its ready main window, empty
// when none shows.
QString startReady(QProcess& program, const fs::path& root) {
  program.setProcessEnvironment(programEnvironment(privateRuntimeFolder(root)));
  program.start(QStringLiteral(KIVO_DESKTOP), {});
  if (!program.waitForStarted() || !waitForAccessibleText("Kivo main window ready").contains("Kivo main window ready")) return {};
  const QStringList windows = visibleWindows("Kivo");
  return windows.size() == 1 ? windows.front() : QString();
}

// What atspi-tab-walk.py printed walking the window titled `title` (X window `window`) with
// `options`; what it printed so far when it did not end with 0.
QString walkByKeys(const QString& title, const QString& window, const QStringList& options) {
  QProcess walker;
  walker.start("/usr/bin/python3",
               QStringList{QStringLiteral(KIVO_TEST_SOURCE_DIR "/KivoDesktopShellTests/atspi-tab-walk.py"), "Kivo", title, window} + options);
  if (!serveUntil([&] { return walker.state() == QProcess::NotRunning; }, 280000)) {
    walker.kill();
    walker.waitForFinished();
  }
  const QString walked = QString::fromUtf8(walker.readAllStandardOutput());
  return walker.exitStatus() == QProcess::NormalExit && walker.exitCode() == 0 ? walked : "failed\n" + walked;
}

void pressKeys(const QStringList& arguments) { QProcess::execute("xdotool", arguments); }

// Ctrl+, in the main window `window`; the tree once the settings window shows its content.
QString openSettingsWithCtrlComma(const QString& window) {
  pressKeys({"windowfocus", "--sync", window});
  pressKeys({"key", "ctrl+comma"});
  return waitForAccessibleText("Kivo settings window ready");
}

// Tab goes to the shell once the terminal has the focus; Ctrl+Tab leaves the terminal, and the walk
// goes on round the chat column, the menu bar, the toolbar and the bottom panel's tabs back to it.
TEST(DesktopKeyboard, TabReachesTheShellCtrlTabLeavesTheTerminalAndEveryControlOfTheWorkbenchIsAStop) {
  const fs::path root = freshDataRoot();
  QProcess program;
  const QString window = startReady(program, root);
  ASSERT_FALSE(window.isEmpty());
  const QString toTerminal = walkByKeys("Kivo", window, {"--to", "text|Terminal Emulator"});
  ASSERT_TRUE(toTerminal.contains("at|text|Terminal Emulator")) << toTerminal.toStdString();
  pressKeys({"type", "ech"});
  pressKeys({"key", "Tab"});
  EXPECT_TRUE(waitForAccessibleText("echo").contains("echo")) << "the shell did not complete the command";

  const QString walked = walkByKeys("Kivo", window, {"--leave", "ctrl+Tab"});
  EXPECT_TRUE(walked.contains("kept|text|Terminal Emulator\n")) << walked.toStdString();
  EXPECT_TRUE(walked.endsWith("done\n")) << walked.toStdString();
  EXPECT_FALSE(walked.contains("missed|")) << walked.toStdString();
  EXPECT_FALSE(walked.contains("stuck|")) << walked.toStdString();
  for (const char* stop : {"stop|push button|Select Model", "stop|page tab|", "stop|push button|New Terminal", "stop|push button|Settings"})
    EXPECT_TRUE(walked.contains(stop)) << stop << "\n" << walked.toStdString();
  endWithSigterm(program);
}

// Ctrl+, opens the settings; Tab and Space reach every page from the sidebar, and on each page Tab
// reaches every control a screen reader sees (the plugin manager's switch among them).
TEST(DesktopKeyboard, EverySettingsPageIsChosenAndWalkedByTabAloneToEachOfItsControls) {
  const fs::path root = freshDataRoot();
  QProcess program;
  const QString window = startReady(program, root);
  ASSERT_FALSE(window.isEmpty());
  const QString tree = openSettingsWithCtrlComma(window);
  const QStringList pages = settingsPages(tree);
  ASSERT_GE(pages.size(), 5) << tree.toStdString();
  QStringList settings;
  ASSERT_TRUE(serveUntil([&] { return (settings = visibleWindows("Settings")).size() == 1; }, 10000));
  const QString walked = walkByKeys("Settings", settings.front(), pages);
  EXPECT_TRUE(walked.endsWith("done\n")) << walked.toStdString();
  for (const QString& page : pages) EXPECT_TRUE(walked.contains("page|" + page + "\n")) << page.toStdString() << "\n" << walked.toStdString();
  EXPECT_FALSE(walked.contains("missed|")) << walked.toStdString();
  EXPECT_FALSE(walked.contains("kept|")) << walked.toStdString();
  EXPECT_TRUE(walked.contains("stop|check box|启用\n")) << "the plugin's switch" << walked.toStdString();
  // Within a page no two controls have one name (the sidebar's and the menu bar's buttons aside):
  // a name says which of the page's controls it is.
  QString page;
  QMap<QString, int> names;
  for (const QString& line : walked.split('\n')) {
    if (line.startsWith("page|")) {
      page = line.mid(5);
      names.clear();
    }
    if (!line.startsWith("stop|")) continue;
    const QString name = line.section('|', 2);
    if (pages.contains(name) || name == "Kivo" || name == "Debug") continue;
    EXPECT_EQ(++names[line], 1) << page.toStdString() << ": " << line.toStdString();
  }
  endWithSigterm(program);
}

// The names a screen reader reads: the chat toolbar's pills by what they count (as their
// tooltips say), a popover by the control it opens from, a sheet's fields by their labels, and
// repeated buttons with what they act on.
TEST(DesktopNames, PillsPopoversSheetFieldsAndRepeatedButtonsSayWhatTheyAre) {
  const fs::path root = freshDataRoot();
  QProcess program;
  ASSERT_FALSE(startReady(program, root).isEmpty());
  // The context figure loads on a task of its own; the button says the window's size once it has.
  // The conversation, whose title starts the strip, is opened on a task of its own as well.
  waitForAccessibleText("label|Untitled");
  const QString tree = waitForAccessibleText("1M context window");
  const QStringList strip = buttonsBetween(tree, "label|Untitled", "Select Model");
  ASSERT_EQ(strip.size(), 3) << tree.toStdString();
  EXPECT_TRUE(strip[0].contains("规则")) << strip[0].toStdString();
  EXPECT_TRUE(strip[1].contains("技能")) << strip[1].toStdString();
  EXPECT_TRUE(strip[2].endsWith("1M context window")) << strip[2].toStdString();
  // The main window's frame is there already: what is waited for is the popover's own.
  const QString skills = pressAsAScreenReader(strip[1], {"frame|" + strip[1]});
  EXPECT_TRUE(skills.contains("frame|" + strip[1] + "\n")) << "the popover is named by its pill\n" << skills.toStdString();

  const QString settingsButton = tree.contains("push button|Settings\n") ? "Settings" : "gearshape";
  ASSERT_FALSE(pressAsAScreenReader(settingsButton, {"Kivo settings window ready"}).isEmpty());
  ASSERT_FALSE(pressAsAScreenReader("Conversations", {"Copy Conversation ID"}).isEmpty());
  EXPECT_TRUE(waitForAccessibleText("push button|Copy Model").contains("push button|Copy Model"));
  ASSERT_FALSE(pressAsAScreenReader("ACP", {"Show setup steps for Xcode"}).isEmpty());
  EXPECT_TRUE(waitForAccessibleText("push button|Show setup steps for Zed").contains("push button|Show setup steps for Zed"));
  ASSERT_FALSE(pressAsAScreenReader("MCP Servers", {"Add Server"}).isEmpty());
  const QString sheet = pressAsAScreenReader("Add Server", {"text|Name", "text|Command", "text|Arguments (space-separated)"});
  EXPECT_FALSE(sheet.isEmpty()) << "the sheet's fields are not named by their labels";
  endWithSigterm(program);
}

// The menus are the application's, not the main window's: the settings window has the menu bar
// too, and with the main window closed its Ctrl+Q still ends the application.
TEST(DesktopMenus, WithTheMainWindowClosedTheSettingsWindowKeepsTheMenuBarAndItsKeys) {
  const fs::path root = freshDataRoot();
  QProcess program;
  const QString window = startReady(program, root);
  ASSERT_FALSE(window.isEmpty());
  const QString settings = settingsWindowPart(openSettingsWithCtrlComma(window));
  EXPECT_TRUE(settings.contains("panel|Menu Bar\npush button|Kivo\n")) << settings.toStdString();
  closeLikeTheWindowManager(window);
  ASSERT_TRUE(serveUntil([] { return visibleWindows("Kivo").isEmpty(); }, 10000)) << "the main window stayed";
  QStringList shown;
  ASSERT_TRUE(serveUntil([&] { return (shown = visibleWindows("Settings")).size() == 1; }, 10000));
  ASSERT_EQ(program.state(), QProcess::Running);
  pressKeys({"windowfocus", "--sync", shown.front()});
  pressKeys({"key", "ctrl+q"});
  ASSERT_TRUE(serveUntil([&] { return program.state() == QProcess::NotRunning; }, 30000)) << "Ctrl+Q did not end it";
  EXPECT_EQ(program.exitCode(), 0);
  EXPECT_TRUE(QString::fromUtf8(program.readAllStandardError()).contains("Ending the application (Quit)"));
}

// Where the desktop's menu bar shows the menus, the settings window is registered for them too (and
// has no bar of its own), so that they are there while it is the active window.
TEST(DesktopMenus, WithAMenuRegistrarTheSettingsWindowIsRegisteredForTheSameMenus) {
  const fs::path root = freshDataRoot();
  QProcess registrar;
  QProcess program;
  const QString seen =
      runWithStandIn(registrar, "menu-registrar.py", {"--wait-for", "Debug", "--click", "Settings...", "--windows", "2"}, program, root);
  EXPECT_EQ(seen.count("window "), 2) << seen.toStdString();
  if (registrar.state() != QProcess::NotRunning) registrar.kill();
  const QString settings = settingsWindowPart(waitForAccessibleText("Kivo settings window ready"));
  EXPECT_TRUE(settings.contains("Kivo settings window ready")) << settings.toStdString();
  EXPECT_FALSE(settings.contains("panel|Menu Bar")) << settings.toStdString();
  endWithSigterm(program);
}

}  // namespace
}  // namespace kivo::kivo_desktop
