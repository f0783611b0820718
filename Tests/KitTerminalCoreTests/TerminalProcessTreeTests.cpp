#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "KitTerminalCore/TerminalProcessTree.hpp"
#include "Platform/Process/ProcessDescriptor.hpp"
#include "TerminalTestSupport.hpp"

namespace kivo::kit_terminal_core {
namespace {

using platform::process::ProcessDescriptor;

std::vector<ProcessDescriptor> hold(const std::vector<pid_t>& ids) {
  std::vector<ProcessDescriptor> held;
  for (const pid_t id : ids) held.push_back(ProcessDescriptor::open(id));
  return held;
}

// Waits for the tree below the root to have `count` processes.
std::vector<pid_t> treeOf(pid_t root, std::size_t count) {
  std::vector<pid_t> tree;
  test::pumpUntil(nullptr, [&] {
    tree = TerminalProcessTree::processTree(root);
    return tree.size() >= count;
  });
  return tree;
}

int waitStatus(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

TEST(TerminalProcessTree, RootsBelowTwoHaveNoTree) {
  EXPECT_TRUE(TerminalProcessTree::processTree(0).empty());
  EXPECT_TRUE(TerminalProcessTree::processTree(1).empty());
  EXPECT_TRUE(TerminalProcessTree::holdTree(1).empty());
  const auto all = TerminalProcessTree::allProcessIDs();
  EXPECT_EQ(std::count_if(all.begin(), all.end(), [](pid_t id) { return id <= 1; }), 0);
  EXPECT_NE(std::find(all.begin(), all.end(), ::getpid()), all.end());
}

TEST(TerminalProcessTree, PolitePassEndsTheShellAndItsGroupJobsRootFirst) {
  // Job control gives each background job a process group of its own.
  const pid_t root = test::spawnShell("set -m; sleep 1000 & sleep 1001 & wait");
  ASSERT_GT(root, 0);
  const auto tree = treeOf(root, 3);
  ASSERT_EQ(tree.size(), 3u);
  EXPECT_EQ(tree.front(), root);
  const auto held = hold(tree);

  // A grace period far beyond the test: only the polite pass can end them.
  TerminalProcessTree::terminateTree(root, 3600);
  const int status = waitStatus(root);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_TRUE(test::pumpUntil(nullptr, [&] { return test::allExited(held); }));
}

TEST(TerminalProcessTree, ForcedPassKillsWhatIgnoredTheGracePeriod) {
  const pid_t root = test::spawnShell("trap '' TERM; sleep 1000 & wait");
  ASSERT_GT(root, 0);
  const auto held = hold(treeOf(root, 2));

  TerminalProcessTree::terminateTree(root, 0.2);
  const int status = waitStatus(root);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_TRUE(test::pumpUntil(nullptr, [&] { return test::allExited(held); }));
}

TEST(TerminalProcessTree, HeldProcessesThatEndedAreNotSignalledAgain) {
  const pid_t root = test::spawnShell("exit 3");
  ASSERT_GT(root, 0);
  auto members = TerminalProcessTree::holdTree(root);
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(WEXITSTATUS(waitStatus(root)), 3);
  // The id is free again; the descriptor still names the ended process, so nothing is sent.
  EXPECT_FALSE(members.front().process.exists());
  TerminalProcessTree::killSurvivors(members);
}

TEST(TerminalProcessTree, ReaperCollectsTheChild) {
  const pid_t child = test::spawnShell("exit 0");
  ASSERT_GT(child, 0);
  TerminalProcessTree::startReaper(child);
  // Reaped by the reaper: the id no longer names a child of the test.
  EXPECT_TRUE(test::pumpUntil(nullptr, [&] {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) != 0 && errno == ECHILD;
  }));
  TerminalProcessTree::startReaper(0);
  TerminalProcessTree::startReaper(ProcessDescriptor{});
}

}  // namespace
}  // namespace kivo::kit_terminal_core
