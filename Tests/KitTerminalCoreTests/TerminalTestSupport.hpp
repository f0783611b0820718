#pragma once

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Process/ProcessDescriptor.hpp"

extern char** environ;

namespace kivo::test {

// Runs the main actor's work and waits for real processes until `done` holds; false when it has
// not within the guard (a guard against hangs, not a timing assertion).
inline bool pumpUntil(platform::async::ScopedMainActor* mainActor, const std::function<bool()>& done,
                      std::chrono::seconds guard = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + guard;
  while (true) {
    if (mainActor != nullptr) mainActor->runUntilIdle();
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Starts `/bin/sh -c script` as a child of the test.
inline pid_t spawnShell(const std::string& script) {
  std::vector<std::string> arguments{"sh", "-c", script};
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv.data(), environ) != 0) return 0;
  return pid;
}

// Whether every process has ended (running ones are held by their descriptors).
inline bool allExited(const std::vector<platform::process::ProcessDescriptor>& processes) {
  for (const auto& process : processes) {
    if (!process.hasExited()) return false;
  }
  return true;
}

}  // namespace kivo::test
