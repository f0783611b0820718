#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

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

class ScopedShellVariable {
 public:
  explicit ScopedShellVariable(const std::string& value) {
    if (const char* old = std::getenv("SHELL")) previous_ = old;
    ::setenv("SHELL", value.c_str(), 1);
  }
  ~ScopedShellVariable() {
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
  session.terminalView()->setFrameSize({80 * KivoTerminalView::cellWidth, 24 * KivoTerminalView::cellHeight});
  session.terminalView()->viewDidMoveToWindow(true);
}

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
  ASSERT_TRUE(test::pumpUntil(&mainActor, [&] { return session->title() == shell; }))
      << session->title() << "\n" << session->terminalView()->screenText();

  auto& view = *session->terminalView();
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
  const pid_t shellPID = view.process()->shellPid();
  std::vector<pid_t> tree;
  ASSERT_TRUE(test::pumpUntil(&mainActor, [&] {
    tree = TerminalProcessTree::processTree(shellPID);
    return tree.size() >= 4;
  }));
  std::vector<ProcessDescriptor> held;
  for (const pid_t id : tree) held.push_back(ProcessDescriptor::open(id));

  session->terminate();
  EXPECT_FALSE(session->isConnected());
  EXPECT_TRUE(test::pumpUntil(&mainActor, [&] { return test::allExited(held); }));
  EXPECT_TRUE(test::pumpUntil(&mainActor, [&] { return shellReaped(shellPID); }));
  mainActor.runUntilIdle();
  EXPECT_FALSE(session->isConnected());
}

INSTANTIATE_TEST_SUITE_P(ZshAndBash, TerminalSessionShells, testing::Values("zsh", "bash"));

TEST(TerminalSession, StartsOneShellOnlyOnceItsViewHasASize) {
  ScopedMainActor mainActor;
  auto session = makeSession();
  session->terminalView()->viewDidMoveToWindow(true);
  session->startProcessIfNeeded();
  mainActor.runUntilIdle();
  EXPECT_FALSE(session->hasStartedProcess());
  EXPECT_EQ(session->terminalView()->process(), nullptr);

  showInWindow(*session);  // the ready callback asks for the start too
  session->startProcessIfNeeded();
  session->startProcessIfNeeded();
  ASSERT_TRUE(test::pumpUntil(&mainActor, [&] { return session->isConnected(); }));
  const auto process = session->terminalView()->process();
  session->startProcessIfNeeded();
  mainActor.runUntilIdle();
  EXPECT_EQ(session->terminalView()->process(), process);

  const pid_t shellPID = process->shellPid();
  session->terminate();
  EXPECT_TRUE(test::pumpUntil(&mainActor, [&] { return shellReaped(shellPID); }));
}

TEST(TerminalSession, RefusesAMissingWorkingDirectoryAndStartsNothing) {
  ScopedMainActor mainActor;
  const std::string missing = (test::makeTempDirectory("gone") / "missing").string();
  auto session = makeSession(missing);
  showInWindow(*session);
  mainActor.runUntilIdle();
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
  EXPECT_EQ(changes, 1);
  session->setTerminalTitle("");
  mainActor.runUntilIdle();
  EXPECT_EQ(session->title(), "Terminal");
  EXPECT_EQ(changes, 2);
}

TEST(TerminalSession, ThemeFollowsTheProviderAndSoftResetsTheEmulator) {
  ScopedMainActor mainActor;
  std::string current = "nord";
  auto session = TerminalSession::make(std::nullopt, "xcode-dark", [&] { return current; });
  auto& view = *session->terminalView();
  EXPECT_EQ(session->currentThemeID(), "nord");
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
