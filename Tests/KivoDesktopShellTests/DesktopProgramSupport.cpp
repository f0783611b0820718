#include "DesktopProgramSupport.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>

#include <signal.h>
#include <stdlib.h>

#include <algorithm>

#include "Support/TestEnvironment.hpp"

namespace kivo::kivo_desktop::program_testing {

// Serves Qt's loop (the main actor) until `done` holds; the limit is a guard, not a timing.
bool serveUntil(const std::function<bool()>& done, int limitMs) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > limitMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// A new private data root: the XDG data, config and cache homes below it.
fs::path freshDataRoot() {
  std::string pattern = (fs::temp_directory_path() / "kivo-desktop-test-XXXXXX").string();
  EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path root = pattern;
  for (const char* folder : {"data", "config", "cache"}) fs::create_directories(root / folder);
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
  return root;
}

// What atspi-tree.py reads of the application named `name`; empty when it does not finish in time.
// The loop is served meanwhile: the reader asks this process's own accessibility bridge too.
QString readAccessibilityTree(const QString& name) {
  QProcess reader;
  reader.start("/usr/bin/python3", {QStringLiteral(KIVO_TEST_SOURCE_DIR "/KivoUIQtTests/atspi-tree.py"), name});
  if (!serveUntil([&] { return reader.state() == QProcess::NotRunning; }, 10000)) {
    reader.kill();
    reader.waitForFinished();
    return {};
  }
  return QString::fromUtf8(reader.readAllStandardOutput());
}

// The environment of a kivo-desktop launch: the test's data root, a private runtime folder of its
// own for the single-instance lock, and the info log on standard error.
QProcessEnvironment programEnvironment(const fs::path& runtime) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.remove("KIVO_MIN_FREE_DISK_BYTES");
  environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.string()));
  environment.insert("KIVO_LOG_LEVEL", "info");
  return environment;
}

fs::path privateRuntimeFolder(const fs::path& root) {
  fs::create_directories(root / "runtime");
  fs::permissions(root / "runtime", fs::perms::owner_all);
  return root / "runtime";
}

// Waits until a screen reader finds `text` in the application "Kivo"; the tree last read.
QString waitForAccessibleText(const QString& text) {
  QString tree;
  QElapsedTimer timer;
  timer.start();
  while (!tree.contains(text) && timer.elapsed() < 30000) tree = readAccessibilityTree("Kivo");
  return tree;
}

// Starts the stand-in desktop service `script` (of this folder) with `arguments`, then kivo-desktop
// in `program` once the stand-in owns its name, and serves the loop until the stand-in is done;
// what it printed. The stand-in must end with 0.
QString runWithStandIn(QProcess& standIn, const char* script, const QStringList& arguments, QProcess& program, const fs::path& root) {
  standIn.start("/usr/bin/python3", QStringList{QStringLiteral(KIVO_TEST_SOURCE_DIR "/KivoDesktopShellTests/") + script} + arguments);
  EXPECT_TRUE(serveUntil([&] { return standIn.canReadLine() || standIn.state() == QProcess::NotRunning; }, 10000));
  EXPECT_EQ(standIn.readLine().trimmed(), "ready");
  program.setProcessEnvironment(programEnvironment(privateRuntimeFolder(root)));
  program.start(QStringLiteral(KIVO_DESKTOP), {});
  EXPECT_TRUE(program.waitForStarted());
  EXPECT_TRUE(serveUntil([&] { return standIn.state() == QProcess::NotRunning; }, 40000)) << script << " did not finish";
  const QString seen = QString::fromUtf8(standIn.readAll());
  EXPECT_EQ(standIn.exitCode(), 0) << seen.toStdString();
  return seen;
}

// What xwininfo says of each mapped override-redirect window of the display: the undecorated popups.
QString viewablePopupWindows() {
  auto run = [](const QStringList& arguments) {
    QProcess info;
    info.start("/usr/bin/xwininfo", arguments);
    info.waitForFinished(5000);
    return QString::fromUtf8(info.readAllStandardOutput());
  };
  QString found;
  static const QRegularExpression windowID(QStringLiteral("^\\s+(0x[0-9a-f]+)"), QRegularExpression::MultilineOption);
  for (auto match = windowID.globalMatch(run({"-root", "-children"})); match.hasNext();) {
    const QString details = run({"-id", match.next().captured(1)});
    if (details.contains("Map State: IsViewable") && details.contains("Override Redirect State: yes")) found += details;
  }
  return found;
}

void endWithSigterm(QProcess& program) {
  // A program that is no longer running has the id 0, which kill() would take for this test's own
  // process group.
  ASSERT_EQ(program.state(), QProcess::Running) << "the program had already ended, with " << program.exitCode();
  ASSERT_TRUE(test::signalProcess(static_cast<pid_t>(program.processId()), SIGTERM));
  ASSERT_TRUE(serveUntil([&] { return program.state() == QProcess::NotRunning; }, 30000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);
}

// Serves the loop until `program` has logged `line` on its standard error (or ended); the log so far.
QString waitForLogLine(QProcess& program, const QString& line, QString& log, int limitMs) {
  serveUntil(
      [&] {
        log += QString::fromUtf8(program.readAllStandardError());
        return log.contains(line) || program.state() == QProcess::NotRunning;
      },
      limitMs);
  log += QString::fromUtf8(program.readAllStandardError());
  return log;
}

// The X ids of the mapped windows titled exactly `title`.
QStringList visibleWindows(const QString& title) {
  QProcess search;
  search.start("xdotool", {"search", "--onlyvisible", "--name", "^" + title + "$"});
  search.waitForFinished(5000);
  return QString::fromUtf8(search.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// The frame variant the program's main window asks the window manager for (xprop's line), once
// the window is mapped; empty before.
QString mainWindowThemeVariant() {
  const QStringList windows = visibleWindows("Kivo");
  if (windows.isEmpty()) return {};
  QProcess xprop;
  xprop.start("xprop", {"-id", windows.front(), "_GTK_THEME_VARIANT"});
  xprop.waitForFinished(5000);
  return QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
}

bool mainWindowTurns(const char* variant) {
  const QString line = QStringLiteral("_GTK_THEME_VARIANT(UTF8_STRING) = \"%1\"").arg(QLatin1String(variant));
  return serveUntil([&] { return mainWindowThemeVariant() == line; }, 20000);
}

// Presses the button named `button` of the application "Kivo" as a screen reader does
// (atspi-press.py) and serves the loop until the reader saw each of `needles` in a window it
// learned of; what it printed, empty when it did not finish with 0.
QString pressAsAScreenReader(const QString& button, const QStringList& needles) {
  QProcess reader;
  reader.start("/usr/bin/python3", QStringList{QStringLiteral(KIVO_TEST_SOURCE_DIR "/KivoDesktopShellTests/atspi-press.py"), "Kivo", button} + needles);
  if (!serveUntil([&] { return reader.state() == QProcess::NotRunning; }, 20000)) {
    reader.kill();
    reader.waitForFinished();
  }
  const QString seen = QString::fromUtf8(reader.readAllStandardOutput());
  return reader.exitStatus() == QProcess::NormalExit && reader.exitCode() == 0 ? seen : QString();
}

// The names of the push buttons that follow the line `after` in a tree atspi-tree.py printed, up to
// the button named `until`.
QStringList buttonsBetween(const QString& tree, const QString& after, const QString& until) {
  const QStringList lines = tree.split('\n');
  QStringList buttons;
  bool in = false;
  for (const QString& line : lines) {
    if (!in) {
      in = line == after;
      continue;
    }
    if (line == "push button|" + until) return buttons;
    if (line.startsWith("push button|")) buttons << line.mid(QStringLiteral("push button|").size());
  }
  return {};
}

void closeLikeTheWindowManager(const QString& windowID) {
  QProcess::execute("/usr/bin/python3", {QStringLiteral(KIVO_TEST_SOURCE_DIR "/KivoDesktopShellTests/close-window.py"), windowID});
}

// The main windows ("frame|Kivo") of a tree atspi-tree.py printed, each from its frame on, and
// whether each shows the ready workbench.
std::vector<bool> readyMainWindows(const QString& tree) {
  std::vector<bool> ready;
  const QStringList parts = tree.split(QStringLiteral("frame|Kivo\n"));
  for (qsizetype i = 1; i < parts.size(); ++i) {
    const qsizetype end = parts[i].indexOf(QStringLiteral("frame|"));
    ready.push_back(parts[i].left(end).contains("Kivo main window ready"));
  }
  return ready;
}

// The top-level windows of a tree atspi-tree.py printed ("frame|<title>" lines).
QStringList accessibleWindows(const QString& tree) {
  QStringList windows;
  for (const QString& line : tree.split('\n'))
    if (line.startsWith("frame|")) windows << line;
  return windows;
}

// What a tree atspi-tree.py printed holds of the settings window, from its frame on.
QString settingsWindowPart(const QString& tree) {
  const qsizetype at = tree.indexOf("frame|Settings\n");
  return at < 0 ? QString() : tree.mid(at);
}

// The settings window's sidebar in such a tree: the buttons right below its frame, after its menu
// bar's (the page shown reads as selected).
QStringList settingsPages(const QString& tree) {
  QStringList pages;
  bool inMenuBar = false;
  for (const QString& line : settingsWindowPart(tree).split('\n').mid(1)) {
    if (line == "panel|Menu Bar") inMenuBar = true;
    else if (inMenuBar && line.startsWith("push button|")) continue;
    else if (line == "panel|") inMenuBar = false;
    else if (line.startsWith("push button|")) pages << line.mid(QStringLiteral("push button|").size());
    else if (!line.startsWith("selected|")) break;
  }
  return pages;
}

// The X windows titled exactly `title`, mapped or not.
QStringList xWindows(const QString& title) {
  QProcess search;
  search.start("xdotool", {"search", "--name", "^" + title + "$"});
  search.waitForFinished(5000);
  return QString::fromUtf8(search.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

QString startReadyProgram(QProcess& program, const fs::path& root, const QStringList& arguments) {
  program.setProcessEnvironment(programEnvironment(privateRuntimeFolder(root)));
  program.start(QStringLiteral(KIVO_DESKTOP), arguments);
  if (!program.waitForStarted()) return {};
  return waitForAccessibleText("Kivo main window ready");
}

QStringList showEverySettingsPage(QString& shown) {
  shown = waitForAccessibleText("Kivo settings window ready");
  const QStringList pages = settingsPages(shown);
  if (pages.size() < 5) return pages;
  for (qsizetype i = 1; i < pages.size(); ++i) {
    SCOPED_TRACE(pages[i].toStdString());
    const QString last = settingsWindowPart(shown);
    EXPECT_FALSE(pressAsAScreenReader(pages[i], {pages[i]}).isEmpty());
    EXPECT_TRUE(serveUntil([&] { return settingsWindowPart(shown = readAccessibilityTree("Kivo")) != last; }, 20000))
        << "the page did not change";
  }
  return pages;
}

// The window logs this as the ready content (the one that carries the ".main.ready" marker) appears.
const QString workbenchShown = QStringLiteral("Main window shows the workbench");

bool pressTheSettingsButton(const QString& tree) {
  // Named by its label where the toolbar shows one, else by its symbol.
  const QString button = tree.contains("push button|Settings\n") ? "Settings" : "gearshape";
  return !pressAsAScreenReader(button, {"Kivo settings window ready"}).isEmpty();
}

bool startSilentServices(QProcess& silent, const QStringList& names) {
  silent.start("/usr/bin/python3", QStringList{QStringLiteral(KIVO_TEST_SOURCE_DIR "/KivoDesktopShellTests/silent-services.py")} + names);
  if (!serveUntil([&] { return silent.canReadLine() || silent.state() == QProcess::NotRunning; }, 10000)) return false;
  return silent.readLine().trimmed() == "ready";
}

void watchTheMainThread(QProcessEnvironment& environment) { environment.insert("KIVO_MAIN_THREAD_WATCH", "20"); }

long longestMainThreadWait(const QString& log) {
  static const QRegularExpression wait(QStringLiteral("Main thread waited (\\d+) ms"));
  long longest = 0;
  for (auto match = wait.globalMatch(log); match.hasNext();) longest = std::max(longest, match.next().captured(1).toLong());
  return longest;
}

}  // namespace kivo::kivo_desktop::program_testing
