// The kivo-desktop program as a user of this desktop sees it, on the tests' private X server and
// session bus: the toolkit's menus and dialogs in the colours of a dark theme, and texts that say
// what is true on Linux.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>

#include <filesystem>
#include <string>

#include "DesktopProgramSupport.hpp"

namespace kivo::kivo_desktop {
namespace {

using namespace program_testing;

// The pixels of an X window, raised first (there is no window manager to keep what covers it
// apart), as another client of the display reads them.
QImage windowPicture(const QString& windowID) {
  QProcess::execute("xdotool", {"windowraise", windowID});
  serveUntil([] { return false; }, 300);
  QProcess grab;
  grab.start("import", {"-window", windowID, "png:-"});
  if (!serveUntil([&] { return grab.state() == QProcess::NotRunning; }, 10000)) return {};
  return QImage::fromData(grab.readAllStandardOutput(), "PNG");
}

// The mean lightness of a picture, 0 (black) to 1 (white).
double meanLightness(const QImage& image) {
  double total = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) total += QColor(image.pixel(x, y)).lightnessF();
  return image.isNull() ? -1 : total / (double(image.width()) * image.height());
}

// The ids of the mapped override-redirect windows: the open menus.
QStringList popupWindowIDs() {
  QStringList ids;
  static const QRegularExpression id(QStringLiteral("Window id: (0x[0-9a-f]+)"));
  for (auto match = id.globalMatch(viewablePopupWindows()); match.hasNext();) ids << match.next().captured(1);
  return ids;
}

// kivo-desktop under a settings portal that prefers dark, so that the default theme (which follows
// the system) is dark.
struct DarkProgram {
  // `root` comes from freshDataRoot().
  explicit DarkProgram(std::filesystem::path dataRoot, const QStringList& arguments = {}) : root(std::move(dataRoot)) {
    portal.start("/usr/bin/python3", {QStringLiteral(KIVO_TEST_SOURCE_DIR "/KivoDesktopShellTests/appearance-portal.py"), "1"});
    EXPECT_TRUE(serveUntil([&] { return portal.canReadLine() || portal.state() == QProcess::NotRunning; }, 10000));
    EXPECT_EQ(portal.readLine().trimmed(), "ready");
    program.setProcessEnvironment(programEnvironment(privateRuntimeFolder(root)));
    program.start(QStringLiteral(KIVO_DESKTOP), arguments);
    EXPECT_TRUE(program.waitForStarted());
    EXPECT_TRUE(mainWindowTurns("dark")) << mainWindowThemeVariant().toStdString();
  }
  ~DarkProgram() {
    endWithSigterm(program);
    portal.closeWriteChannel();
    serveUntil([&] { return portal.state() == QProcess::NotRunning; }, 10000);
  }
  std::filesystem::path root;
  QProcess portal;
  QProcess program;
};

TEST(DesktopLook, InADarkThemeTheMenuBarsMenusAndTheOpenProjectQuestionAreDark) {
  const std::filesystem::path root = freshDataRoot(), project = root / "project";
  std::filesystem::create_directories(project);
  DarkProgram dark(root, {QString::fromStdString("kivo://finder/open-project?path=" + project.string())});
  // The question the hand-off asks, a dialog of the toolkit's.
  ASSERT_TRUE(waitForAccessibleText("as a project. Open it?").contains("as a project. Open it?"));
  QStringList question;
  serveUntil([&] { return !(question = visibleWindows("Open Project")).isEmpty(); }, 10000);
  ASSERT_FALSE(question.isEmpty());
  const double asked = meanLightness(windowPicture(question.front()));
  EXPECT_GE(asked, 0);
  EXPECT_LT(asked, 0.4) << "the Open Project question is light";
  // Each menu of the window's own menu bar.
  for (const char* menu : {"Kivo", "Debug"}) {
    SCOPED_TRACE(menu);
    ASSERT_FALSE(pressAsAScreenReader(menu, {"menu item|"}).isEmpty());
    QStringList open;
    ASSERT_TRUE(serveUntil([&] { return !(open = popupWindowIDs()).isEmpty(); }, 10000));
    const double lightness = meanLightness(windowPicture(open.front()));
    EXPECT_GE(lightness, 0);
    EXPECT_LT(lightness, 0.4) << "the menu is light";
    QProcess::execute("xdotool", {"key", "Escape"});
    serveUntil([] { return popupWindowIDs().isEmpty(); }, 10000);
  }
}

// The words of another desktop's tools, keys and folders.
const char* const foreignWords[] = {"⌘", "⌥", "⌃", "macOS", "Apple", "Finder", "Keychain", "App Support", "Container",
                                    "Xcode", "xcrun", "mcpbridge", "统一内存"};

void expectLinuxWords(const QString& seen, const char* where) {
  SCOPED_TRACE(where);
  for (const char* word : foreignWords) EXPECT_FALSE(seen.contains(QString::fromUtf8(word))) << word << "\n" << seen.toStdString();
}

TEST(DesktopLook, TheDebugMenuTheLocalProvidersAndTheMCPSheetSayWhatIsTrueOnLinux) {
  QProcess program;
  const QString tree = startReadyProgram(program, freshDataRoot());
  ASSERT_TRUE(tree.contains("Kivo main window ready")) << tree.toStdString();
  const QString debug = pressAsAScreenReader("Debug", {"menu item|Open Data Home Directory", "menu item|Open Group Data Directory"});
  ASSERT_FALSE(debug.isEmpty());
  expectLinuxWords(debug, "the Debug menu");
  QProcess::execute("xdotool", {"key", "Escape"});

  ASSERT_TRUE(pressTheSettingsButton(tree));
  // The local providers, each described by the runtime that runs them here, and the machine's figures.
  ASSERT_FALSE(pressAsAScreenReader("Providers", {"Providers"}).isEmpty());
  ASSERT_FALSE(pressAsAScreenReader("本地", {"本地"}).isEmpty());
  const QString local = settingsWindowPart(waitForAccessibleText("在本机 CPU 上运行的 MLX 格式本地模型"));
  EXPECT_TRUE(local.contains("在本机 CPU 上运行的 MLX 格式本地模型")) << local.toStdString();
  expectLinuxWords(local, "the local providers");
  // The MCP server sheet names nothing of another desktop (its examples, read as the fields'
  // descriptions, are in the sheet's golden pictures).
  ASSERT_FALSE(pressAsAScreenReader("MCP Servers", {"Add Server"}).isEmpty());
  const QString sheet = pressAsAScreenReader("Add Server", {"text|Command"});
  EXPECT_FALSE(sheet.isEmpty());
  expectLinuxWords(sheet, "the MCP server sheet");
  endWithSigterm(program);
}

// The terminal's tab names the shell once it runs; every settings page draws its symbols, none of
// them a placeholder, and nothing complains on standard error on the way (GLib took its output
// while it could).
TEST(DesktopLook, TheTerminalTabNamesItsShellAndEverySettingsPageDrawsItsSymbolsWithoutComplaint) {
  QProcess program;
  const QString tree = startReadyProgram(program, freshDataRoot());
  ASSERT_TRUE(tree.contains("Kivo main window ready")) << tree.toStdString();
  // zsh where SHELL does not name bash (as under CI).
  const QString shell = QString::fromLocal8Bit(qgetenv("SHELL")).endsWith("bash") ? "bash" : "zsh";
  EXPECT_TRUE(waitForAccessibleText("page tab|" + shell).contains("page tab|" + shell));
  ASSERT_TRUE(pressTheSettingsButton(tree));
  QString shown;
  EXPECT_GE(showEverySettingsPage(shown).size(), 5) << shown.toStdString();
  // The MCP page (the last) of a data root without servers.
  EXPECT_TRUE(shown.contains("label|0 servers")) << shown.toStdString();
  EXPECT_TRUE(shown.contains("label|No servers yet. Add one with Add Server.")) << shown.toStdString();
  endWithSigterm(program);
  const QString log = QString::fromUtf8(program.readAllStandardError());
  for (const char* complaint : {"no icon for the symbol", "GLib-CRITICAL"}) EXPECT_FALSE(log.contains(complaint)) << log.toStdString();
}

// The skills popover takes the keyboard as it opens: what is typed at once goes into its search.
TEST(DesktopLook, TheSkillsPopoverTakesWhatIsTypedAsItOpens) {
  QProcess program;
  ASSERT_TRUE(startReadyProgram(program, freshDataRoot()).contains("Kivo main window ready"));
  // The strip's names settle once the context figure has loaded: rules, skills, context.
  // The conversation, whose title starts the strip, is opened on a task of its own as well.
  waitForAccessibleText("label|Untitled");
  const QString tree = waitForAccessibleText("1M context window");
  const QStringList strip = buttonsBetween(tree, "label|Untitled", "Select Model");
  ASSERT_EQ(strip.size(), 3) << tree.toStdString();
  // Typed once the popover's own frame is there (the main window's is from the start).
  ASSERT_FALSE(pressAsAScreenReader(strip[1], {"frame|" + strip[1]}).isEmpty());
  QProcess::execute("xdotool", {"type", "--delay", "50", "zzq"});
  const QString typed = waitForAccessibleText("No Skills");
  EXPECT_TRUE(typed.contains("reads||zzq") || typed.contains("|zzq\n")) << typed.toStdString();
  EXPECT_TRUE(typed.contains("No Skills")) << typed.toStdString();
  endWithSigterm(program);
}

}  // namespace
}  // namespace kivo::kivo_desktop
