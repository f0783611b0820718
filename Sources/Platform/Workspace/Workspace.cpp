#include "Platform/Workspace/Workspace.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>
#include <utility>

#include "Platform/Log/Logger.hpp"

extern char** environ;

namespace kivo::platform::workspace {

namespace {

std::mutex handlersMutex;
RevealHandler revealHandler;
AlertPresenter alertPresenter;

const log::Logger& workspaceLog() {
  static const log::Logger logger("com.vorlane.kivo.platform", "Workspace");
  return logger;
}

// Starts the program with /dev/null as standard input and output; the child's id, or -1.
pid_t spawnDetachedFromProtocol(const char* program, char* const argv[]) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // The server ignores SIGPIPE; the child starts with the default dispositions and an empty mask.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigset_t mask;
  sigemptyset(&mask);
  posix_spawnattr_setsigmask(&attributes, &mask);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t child = -1;
  const int status = posix_spawnp(&child, program, &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return status == 0 ? child : -1;
}

}  // namespace

void openWithXdgOpen(const std::filesystem::path& directory) {
  std::string program = "xdg-open";
  std::string argument = directory.string();
  char* const argv[] = {program.data(), argument.data(), nullptr};
  const pid_t child = spawnDetachedFromProtocol(program.c_str(), argv);
  if (child < 0) return;
  std::thread([child] {
    pthread_setname_np(pthread_self(), "kivo-reaper");
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

void logAlert(const std::string& message, const std::string& informative) {
  workspaceLog().error(log::pub(message), ": ", log::pub(informative));
}

void revealInFileManager(const std::filesystem::path& directory) {
  RevealHandler handler;
  {
    std::lock_guard lock(handlersMutex);
    handler = revealHandler;
  }
  if (handler) {
    handler(directory);
  } else {
    openWithXdgOpen(directory);
  }
}

void presentAlert(const std::string& message, const std::string& informative) {
  AlertPresenter presenter;
  {
    std::lock_guard lock(handlersMutex);
    presenter = alertPresenter;
  }
  if (presenter) {
    presenter(message, informative);
  } else {
    logAlert(message, informative);
  }
}

RevealHandler setRevealHandler(RevealHandler handler) {
  std::lock_guard lock(handlersMutex);
  return std::exchange(revealHandler, std::move(handler));
}

AlertPresenter setAlertPresenter(AlertPresenter presenter) {
  std::lock_guard lock(handlersMutex);
  return std::exchange(alertPresenter, std::move(presenter));
}

}  // namespace kivo::platform::workspace
