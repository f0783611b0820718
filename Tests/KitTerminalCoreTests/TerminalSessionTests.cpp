/*
 * Runs real shells through TerminalSession on a pseudo-terminal and checks the whole life of a
 * session: start, typing, titles, theme and shutdown. A test makes a session, gives its view a
 * size and a window, then pumps the main actor until the state it waits for appears, since
 * callbacks arrive there. Output is judged from the view's screen text, and the end of processes
 * from descriptors and wait calls. SHELL, signal state and descriptors belong to the whole test
 * process, so tests that change them put them back.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>

#include "KitTerminalCore/TerminalProcessTree.hpp"
#include "KitTerminalCore/TerminalSession.hpp"
#include "KitTerminalCore/TerminalThemeAdapter.hpp"
#include "Support/TestEnvironment.hpp"
#include "TerminalTestSupport.hpp"

namespace kivo::kit_terminal_core {
namespace {

namespace fs = std::filesystem;
using platform::async::ScopedMainActor;
using platform::process::ProcessDescriptor;

// Picks the shell through SHELL for one scope. Declare it before the session: locals are destroyed
// in reverse order, so the old value returns only after the session is gone.
class ScopedShellVariable {
 public:
  explicit ScopedShellVariable(const std::string& value) {
    if (const char* old = std::getenv("SHELL")) previous_ = old;
    ::setenv("SHELL", value.c_str(), 1);
  }
  ~ScopedShellVariable() {
    // An unset variable and an empty one differ, so a SHELL that was absent is removed again
    // rather than set to "".
    if (previous_) {
      ::setenv("SHELL", previous_->c_str(), 1);
    } else {
      ::unsetenv("SHELL");
    }
  }

 private:
  std::optional<std::string> previous_;
};

std::shared_ptr<TerminalSession> makeSession(std::optional<std::string> directory = std::nullopt) {
  return TerminalSession::make(std::move(directory), "xcode-dark", [] { return std::string("xcode-dark"); });
}

// Gives the view a window and an 80 × 24 grid, as a host view does.
void showInWindow(TerminalSession& session) {
  // The size comes first, so the view already has its grid when the window arrives; a window alone
  // starts no shell.
  session.terminalView()->setFrameSize({80 * KivoTerminalView::cellWidth, 24 * KivoTerminalView::cellHeight});
  session.terminalView()->viewDidMoveToWindow(true);
}

// True once the pid is no longer a child waiting to be collected. WNOHANG makes a running shell
// answer 0, hence false, and WNOWAIT leaves an ended one in place, so polling here never does the
// reaping it is meant to observe.
bool shellReaped(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 && errno == ECHILD;
}

class TerminalSessionShells : public testing::TestWithParam<std::string> {};

TEST_P(TerminalSessionShells, RunsOnAPtyReportsItsCommandsAsTitlesAndLeavesNoProcessBehind) {
  const std::string shell = GetParam();
  const ScopedShellVariable variable("/bin/" + shell);
  ScopedMainActor mainActor;
  const fs::path directory = test::makeTempDirectory("cwd");
  auto session = makeSession(directory.string());
  showInWindow(*session);

  ASSERT_TRUE(test::pumpUntil(&mainActor, [&] { return session->isConnected(); }));
  // The shell's name as title marks the prompt, so nothing is typed before that.
  ASSERT_TRUE(test::pumpUntil(&mainActor, [&] { return session->title() == shell; }))
      << session->title() << "\n" << session->terminalView()->screenText();

  auto& view = *session->terminalView();
  // The arithmetic keeps the echoed command line from matching: the typed text holds
  // "kivo-$((6*7))", and only the output holds "kivo-42".
  view.send("echo kivo-$((6*7)) \"$PWD\" \"$TERM_PROGRAM\"\r");
  ASSERT_TRUE(test::pumpUntil(&mainActor, [&] {
    return view.screenText().find("kivo-42 " + directory.string() + " Kivo_Terminal") != std::string::npos;
  })) << view.screenText();

  // The command is the title while it runs, the shell's name again at the prompt.
  view.send("sleep 3\r");
  ASSERT_TRUE(test::pumpUntil(&mainActor, [&] { return session->title() == "sleep 3"; })) << session->title();
  ASSERT_TRUE(test::pumpUntil(&mainActor, [&] { return session->title() == shell; })) << session->title();

  // Background work, part of it deaf to SIGTERM.
  view.send("sleep 1000 & (trap '' TERM; sleep 1001; true) &\r");
  // Four processes are expected: the shell, sleep 1000, the subshell and its sleep 1001. The
  // trailing true keeps the subshell from replacing itself with the sleep, and the ignored SIGTERM
  // is inherited by that sleep.
  const pid_t shellPID = view.process()->shellPid();
  std::vector<pid_t> tree;
  ASSERT_TRUE(test::pumpUntil(&mainActor, [&] {
    tree = TerminalProcessTree::processTree(shellPID);
    return tree.size() >= 4;
  }));
  // Opened before terminate(), because a bare id could be reused once its process has ended.
  std::vector<ProcessDescriptor> held;
  for (const pid_t id : tree) held.push_back(ProcessDescriptor::open(id));

  session->terminate();
  EXPECT_FALSE(session->isConnected());
  EXPECT_TRUE(test::pumpUntil(&mainActor, [&] { return test::allExited(held); }));
  // Having exited is not enough: an uncollected shell would remain a zombie child of the test.
  EXPECT_TRUE(test::pumpUntil(&mainActor, [&] { return shellReaped(shellPID); }));
  // Lets late exit callbacks run, to show that none of them marks the session connected again.
  mainActor.runUntilIdle();
  EXPECT_FALSE(session->isConnected());
}

// The shell leads a session of its own whose controlling terminal is the one on its standard
// input, output and error, at the view's size, and what it runs starts clean: no signal of the
// server's blocked or ignored, none of its descriptors open.
TEST_P(TerminalSessionShells, LeadsASessionOnItsTerminalAndPassesOnNoSignalStateOrDescriptorOfTheServer) {
  const std::string shell = GetParam();
  const ScopedShellVariable variable("/bin/" + shell);
  // Ignored signals and the blocked mask both survive exec, unlike handlers, so a shell started
  // without a reset would inherit them.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previousAction {};
  ASSERT_EQ(::sigaction(SIGUSR2, &ignore, &previousAction), 0);
  sigset_t blocked, previousMask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &previousMask), 0);
  const int kept = ::open("/dev/null", O_RDONLY);  // open across exec
  // F_DUPFD takes the lowest free number from 200 up, away from the low ones a shell uses itself,
  // and leaves close-on-exec off.
  const int inherited = ::fcntl(kept, F_DUPFD, 200);
  ::close(kept);
  ASSERT_GE(inherited, 200);

  ScopedMainActor mainActor;
  auto session = makeSession();
  showInWindow(*session);
  ASSERT_TRUE(test::pumpUntil(&mainActor, [&] { return session->isConnected(); }));
  auto& view = *session->terminalView();
  const std::string fd = std::to_string(inherited);
  // Prints "fd--" when the shell lacks the descriptor and, for number 200, "fd-200-" when it was
  // passed on.
  const std::string descriptor = "fd-$([ -e /proc/$$/fd/" + fd + " ] && echo " + fd + ")-";
  // The signal masks are read from grep's own /proc/self/status, so they show what a command run
  // by the shell receives.
  view.send(
      "echo kivo-$([ $(ps -o sid= -p $$) -eq $$ ] && echo leader) tty-$(ps -o tty= -p $$ | tr -d ' ')-$(tty) "
      "size-$(stty size | tr ' ' x) " +
      descriptor + "; echo kivo-signals-$(grep -E '^Sig(Blk|Ign)' /proc/self/status | cut -f2 | tr '\\n' x)\r");
  static const std::regex answer(
      R"(kivo-(\S*) tty-(\S*)-(\S*) size-(\S*) fd-(\S*)-\s+kivo-signals-([0-9a-f]{16})x([0-9a-f]{16})x)");
  // The matches hold iterators into text, so both live outside the lambda and are renewed
  // together.
  std::smatch found;
  std::string text;
  const bool shown = test::pumpUntil(&mainActor, [&] {
    text = view.screenText();
    return std::regex_search(text, found, answer);
  });
  // Shutdown and restoring come before the assertion below, which would leave the function on
  // failure.
  session->terminate();
  mainActor.runUntilIdle();
  ::close(inherited);
  ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
  ::sigaction(SIGUSR2, &previousAction, nullptr);
  ASSERT_TRUE(shown) << text;

  EXPECT_EQ(found[1].str(), "leader") << text;
  EXPECT_EQ(found[2].str().rfind("pts/", 0), 0u) << text;
  // ps names the controlling terminal and tty the one on standard input; "pts/3" must pair with
  // "/dev/pts/3".
  EXPECT_EQ(found[3].str(), "/dev/" + found[2].str()) << text;
  EXPECT_EQ(found[4].str(), "24x80") << text;
  EXPECT_EQ(found[5].str(), "") << text;
  // Of the signals, the two the server holds (the shell has job control signals of its own).
  const auto bit = [](int number) { return 1ull << (number - 1); };
  // Signal n is bit n - 1 of the hexadecimal mask, so signal 10 would be 0x200. Group 6 is the
  // blocked mask, group 7 the ignored one.
  EXPECT_EQ(std::stoull(found[6].str(), nullptr, 16) & bit(SIGUSR1), 0u) << text;
  EXPECT_EQ(std::stoull(found[7].str(), nullptr, 16) & bit(SIGUSR2), 0u) << text;
}

INSTANTIATE_TEST_SUITE_P(ZshAndBash, TerminalSessionShells, testing::Values("zsh", "bash"));

TEST(TerminalSession, StartsOneShellOnlyOnceItsViewHasASize) {
  ScopedMainActor mainActor;
  auto session = makeSession();
  session->terminalView()->viewDidMoveToWindow(true);
  session->startProcessIfNeeded();
  mainActor.runUntilIdle();
  // A request without a size must not count as a start, or the later one would be refused.
  EXPECT_FALSE(session->hasStartedProcess());
  EXPECT_EQ(session->terminalView()->process(), nullptr);

  showInWindow(*session);  // the ready callback asks for the start too
  session->startProcessIfNeeded();
  session->startProcessIfNeeded();
  ASSERT_TRUE(test::pumpUntil(&mainActor, [&] { return session->isConnected(); }));
  const auto process = session->terminalView()->process();
  session->startProcessIfNeeded();
  mainActor.runUntilIdle();
  // The same process object after another request means no second shell replaced the first.
  EXPECT_EQ(session->terminalView()->process(), process);

  const pid_t shellPID = process->shellPid();
  session->terminate();
  EXPECT_TRUE(test::pumpUntil(&mainActor, [&] { return shellReaped(shellPID); }));
}

// Keys pressed while the shell is still starting wait for it, as they would in a terminal's input.
TEST(TerminalSession, WhatIsTypedBeforeTheShellStartsReachesIt) {
  const ScopedShellVariable variable("/bin/bash");
  ScopedMainActor mainActor;
  auto session = makeSession();
  auto& view = *session->terminalView();
  // Text and return go in separately, so the command runs only if both are kept and delivered in
  // order.
  view.send("echo kivo-$((6*7))");
  view.send("\r");
  EXPECT_EQ(view.process(), nullptr);
  showInWindow(*session);
  ASSERT_TRUE(test::pumpUntil(&mainActor, [&] { return session->isConnected(); }));
  EXPECT_TRUE(test::pumpUntil(&mainActor, [&] { return view.screenText().find("kivo-42") != std::string::npos; }))
      << view.screenText();
  const pid_t shellPID = view.process()->shellPid();
  session->terminate();
  EXPECT_TRUE(test::pumpUntil(&mainActor, [&] { return shellReaped(shellPID); }));
}

TEST(TerminalSession, RefusesAMissingWorkingDirectoryAndStartsNothing) {
  ScopedMainActor mainActor;
  // Only the parent directory is created; its child "missing" never exists.
  const std::string missing = (test::makeTempDirectory("gone") / "missing").string();
  auto session = makeSession(missing);
  showInWindow(*session);
  mainActor.runUntilIdle();
  // The refused attempt still counts as started, while the error text and the null process tell
  // that no shell runs.
  EXPECT_TRUE(session->hasStartedProcess());
  EXPECT_EQ(session->startupError(), "Working directory does not exist: " + missing);
  EXPECT_EQ(session->terminalView()->process(), nullptr);
  EXPECT_FALSE(session->isConnected());
  session->terminate();  // nothing to end
  EXPECT_FALSE(session->isConnected());
}

TEST(TerminalSession, TitleFallsBackToTerminalAndAnUnchangedTitleIsNotAnnounced) {
  ScopedMainActor mainActor;
  auto session = makeSession();
  int changes = 0;
  const auto observation = session->observeWillChange([&] { ++changes; });
  session->setTerminalTitle("vim notes.md");
  mainActor.runUntilIdle();
  EXPECT_EQ(session->title(), "vim notes.md");
  session->setTerminalTitle("vim notes.md");
  mainActor.runUntilIdle();
  // Two equal titles give one announcement; the empty title below makes it two, as the shown title
  // changes to the fallback.
  EXPECT_EQ(changes, 1);
  session->setTerminalTitle("");
  mainActor.runUntilIdle();
  EXPECT_EQ(session->title(), "Terminal");
  EXPECT_EQ(changes, 2);
}

TEST(TerminalSession, ThemeFollowsTheProviderAndSoftResetsTheEmulator) {
  ScopedMainActor mainActor;
  std::string current = "nord";
  // The provider reads current by reference and wins over the id passed in: "nord" over
  // "xcode-dark" here, "solarized-light" over "dracula" below.
  auto session = TerminalSession::make(std::nullopt, "xcode-dark", [&] { return current; });
  auto& view = *session->terminalView();
  EXPECT_EQ(session->currentThemeID(), "nord");
  // Taken as a baseline, so resets made during construction don't matter and only the one from
  // updateTheme is counted.
  const int resets = view.softResetCount();

  current = "solarized-light";
  session->updateTheme("dracula");
  EXPECT_EQ(session->currentThemeID(), "solarized-light");
  const auto colors = TerminalThemeAdapter::colors("solarized-light");
  EXPECT_EQ(view.nativeBackgroundColor(), colors.background);
  EXPECT_EQ(view.caretTextColor(), colors.cursor);
  EXPECT_EQ(view.selectedTextBackgroundColor(), colors.selection);
  EXPECT_EQ(view.softResetCount(), resets + 1);
  // The palette went to the emulator (8-bit there).
  EXPECT_EQ(view.ansiColors()[1].red >> 8, colors.ansiColors[1].red >> 8);
}

}  // namespace
}  // namespace kivo::kit_terminal_core
