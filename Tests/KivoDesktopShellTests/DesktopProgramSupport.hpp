// Helpers of the tests that drive the kivo-desktop program (and windows of this process) on the
// tests' private X server and session bus: serving Qt's loop, fresh data roots, the program's
// environment, screen-reader reads and presses, and what X says of the windows.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <vector>

namespace kivo::kivo_desktop::program_testing {

namespace fs = std::filesystem;

// Serves Qt's loop (the main actor) until `done` holds; the limit is a guard, not a timing.
bool serveUntil(const std::function<bool()>& done, int limitMs = 20000);

// A new private data root: the XDG data, config and cache homes below it.
fs::path freshDataRoot();

// What atspi-tree.py reads of the application named `name`; empty when it does not finish in time.
// The loop is served meanwhile: the reader asks this process's own accessibility bridge too.
QString readAccessibilityTree(const QString& name);

// The environment of a kivo-desktop launch: the test's data root, a private runtime folder of its
// own for the single-instance lock, and the info log on standard error.
QProcessEnvironment programEnvironment(const fs::path& runtime);

fs::path privateRuntimeFolder(const fs::path& root);

// Waits until a screen reader finds `text` in the application "Kivo"; the tree last read.
QString waitForAccessibleText(const QString& text);

// Starts the stand-in desktop service `script` (of this folder) with `arguments`, then kivo-desktop
// in `program` once the stand-in owns its name, and serves the loop until the stand-in is done;
// what it printed. The stand-in must end with 0.
QString runWithStandIn(QProcess& standIn, const char* script, const QStringList& arguments, QProcess& program, const fs::path& root);

// What xwininfo says of each mapped override-redirect window of the display: the undecorated popups.
QString viewablePopupWindows();

// Ends the running `program` with SIGTERM and expects it to exit with 0; a program that has already
// ended fails the test.
void endWithSigterm(QProcess& program);

// Serves the loop until `program` has logged `line` on its standard error (or ended); the log so far.
QString waitForLogLine(QProcess& program, const QString& line, QString& log, int limitMs = 30000);

// The X ids of the mapped windows titled exactly `title`.
QStringList visibleWindows(const QString& title);

// The frame variant the program's main window asks the window manager for (xprop's line), once
// the window is mapped; empty before.
QString mainWindowThemeVariant();

bool mainWindowTurns(const char* variant);

// Presses the button named `button` of the application "Kivo" as a screen reader does
// (atspi-press.py) and serves the loop until the reader saw each of `needles` in a window it
// learned of; what it printed, empty when it did not finish with 0.
QString pressAsAScreenReader(const QString& button, const QStringList& needles);

// The names of the push buttons that follow the line `after` in a tree atspi-tree.py printed, up to
// the button named `until`.
QStringList buttonsBetween(const QString& tree, const QString& after, const QString& until);

void closeLikeTheWindowManager(const QString& windowID);

// The main windows ("frame|Kivo") of a tree atspi-tree.py printed, each from its frame on, and
// whether each shows the ready workbench.
std::vector<bool> readyMainWindows(const QString& tree);

// The top-level windows of a tree atspi-tree.py printed ("frame|<title>" lines).
QStringList accessibleWindows(const QString& tree);

// What a tree atspi-tree.py printed holds of the settings window, from its frame on.
QString settingsWindowPart(const QString& tree);

// The settings window's sidebar in such a tree: the buttons right below its frame, after its menu
// bar's (the page shown reads as selected).
QStringList settingsPages(const QString& tree);

// The X windows titled exactly `title`, mapped or not.
QStringList xWindows(const QString& title);

// Starts kivo-desktop in `program` over the data root `root` (from freshDataRoot()) with
// `arguments`, and waits until a screen reader finds the ready workbench; the tree it read last.
QString startReadyProgram(QProcess& program, const fs::path& root, const QStringList& arguments = {});

// With the settings window open, shows each of its pages once, as a screen reader does: the window
// opens on the first, and each is seen in the window before the next is asked for. The pages'
// names (fewer than five when the window did not show them); `shown` gets the tree read last.
QStringList showEverySettingsPage(QString& shown);

// The window logs this as the ready content (the one that carries the ".main.ready" marker) appears.
extern const QString workbenchShown;

// Presses the toolbar's settings button of the main window that `tree` (atspi-tree.py's) shows, as
// a screen reader does; whether the settings window then said it is ready.
bool pressTheSettingsButton(const QString& tree);

// Starts silent-services.py owning each of `names` on the session bus (answering no call made to
// them); true once it owns them all. It runs until its write channel is closed.
bool startSilentServices(QProcess& silent, const QStringList& names);

// Makes the program log every wait of its main thread outside its loop from 20 ms on (see
// kivo-desktop's MainThreadWatch), for longestMainThreadWait.
void watchTheMainThread(QProcessEnvironment& environment);

// The longest wait of the main thread, in milliseconds, that a part of such a program's log
// reports; 0 when it reports none.
long longestMainThreadWait(const QString& log);

}  // namespace kivo::kivo_desktop::program_testing
