#include "KitTerminalCore/TerminalProcessTree.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "Platform/Async/SerialExecutor.hpp"
#include "Platform/Process/ProcessTable.hpp"

namespace kivo::kit_terminal_core {

namespace async = platform::async;
namespace process = platform::process;

namespace {

// The forced passes run here once their grace period has passed on the real clock.
async::SerialExecutor& forcedPasses() {
  static const async::SerialExecutorPtr executor =
      async::SerialExecutor::make("terminal.forced-kill", async::WorkPriority::userInitiated);
  return *executor;
}

void signalMember(const TerminalProcessTree::Member& member, int number) {
  if (!member.process.sendSignal(number)) return;
  if (member.leadsGroup) (void)::killpg(member.process.pid(), number);
}

}  // namespace

std::vector<pid_t> TerminalProcessTree::allProcessIDs() {
  std::vector<pid_t> ids = process::listProcessIDs(listingCeiling);
  std::erase_if(ids, [](pid_t id) { return id <= 1; });
  return ids;
}

namespace {

struct Listed {
  pid_t id;
  pid_t parent;
};

// The walk of processTree, with the parent each entry was listed under.
std::vector<Listed> walkTree(pid_t rootPID) {
  if (rootPID < 2) return {};
  std::unordered_map<pid_t, std::vector<pid_t>> children;
  for (const pid_t id : TerminalProcessTree::allProcessIDs()) {
    const auto status = process::readProcessStatus(id);
    if (status && status->parent > 1) children[status->parent].push_back(id);
  }
  std::vector<Listed> stack{{rootPID, 0}};
  std::unordered_set<pid_t> visited;
  std::vector<Listed> result;
  std::size_t budget = TerminalProcessTree::walkBudget;
  while (!stack.empty()) {
    const Listed entry = stack.back();
    stack.pop_back();
    if (budget == 0) break;
    --budget;
    if (entry.id <= 1 || !visited.insert(entry.id).second) continue;
    result.push_back(entry);
    if (const auto found = children.find(entry.id); found != children.end()) {
      for (const pid_t child : found->second) stack.push_back({child, entry.id});
    }
  }
  return result;
}

}  // namespace

std::vector<pid_t> TerminalProcessTree::processTree(pid_t rootPID) {
  std::vector<pid_t> ids;
  for (const Listed& entry : walkTree(rootPID)) ids.push_back(entry.id);
  return ids;
}

TerminalProcessTree::Members TerminalProcessTree::holdTree(pid_t rootPID) {
  Members members;
  for (const Listed& entry : walkTree(rootPID)) {
    auto descriptor = process::ProcessDescriptor::open(entry.id);
    if (!descriptor.valid()) continue;
    // Read again now that it is held: a descendant must still have the parent it was listed
    // under, or the id may name another process by now.
    const auto status = process::readProcessStatus(entry.id);
    if (!status || (entry.parent != 0 && status->parent != entry.parent)) continue;
    members.push_back(Member{std::move(descriptor), status->group == entry.id});
  }
  return members;
}

void TerminalProcessTree::terminateTree(pid_t rootPID, double gracePeriod) {
  auto members = std::make_shared<Members>(holdTree(rootPID));
  if (members->empty()) return;
  for (const Member& member : *members) signalMember(member, SIGTERM);
  const auto delay = std::chrono::duration<double>(std::clamp(gracePeriod, 0.0, 1e6));
  forcedPasses().postAfter(std::chrono::duration_cast<async::Duration>(delay),
                           [members] { killSurvivors(*members); });
}

void TerminalProcessTree::killSurvivors(const Members& members) {
  for (const Member& member : members) {
    if (member.process.exists()) signalMember(member, SIGKILL);
  }
}

void TerminalProcessTree::startReaper(process::ProcessDescriptor target) {
  if (!target.valid()) return;
  std::thread reaper([target = std::move(target)] { (void)target.reap(); });
  (void)::pthread_setname_np(reaper.native_handle(), reaperThreadName);
  reaper.detach();
}

void TerminalProcessTree::startReaper(pid_t pid) {
  if (pid <= 0) return;
  startReaper(process::ProcessDescriptor::open(pid));
}

}  // namespace kivo::kit_terminal_core
