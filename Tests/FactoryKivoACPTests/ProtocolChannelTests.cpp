// Moving the client's channel off standard input and output, in a child process of the test (the
// move changes descriptors 0 and 1), which reports what it found through its exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "FactoryKivoACP/ProtocolChannel.hpp"

namespace {

using kivo::factory_kivo_acp::moveProtocolChannel;

std::string target(int fd) {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error).string();
}

bool closedOnExec(int fd) { return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

// Runs `check` in a child whose descriptors 0 and 1 are fresh pipes; its result is the exit status
// (0: everything held, else the number of the first check that failed).
template <class Check>
int inChild(Check check) {
  const pid_t child = ::fork();
  if (child == 0) {
    int input[2], output[2];
    if (::pipe(input) != 0 || ::pipe(output) != 0) ::_exit(100);
    ::dup2(input[0], STDIN_FILENO);
    ::dup2(output[1], STDOUT_FILENO);
    ::_exit(check(target(STDIN_FILENO), target(STDOUT_FILENO)));
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

TEST(ProtocolChannel, TheChannelMovesToCloseOnExecDescriptorsAndStandardOutputGoesToStandardError) {
  EXPECT_EQ(inChild([](const std::string& clientInput, const std::string& clientOutput) {
              const auto channel = moveProtocolChannel();
              if (target(channel.input) != clientInput || target(channel.output) != clientOutput) return 1;
              if (channel.input <= 2 || channel.output <= 2) return 2;
              if (!closedOnExec(channel.input) || !closedOnExec(channel.output)) return 3;
              if (target(STDIN_FILENO) != "/dev/null") return 4;
              if (target(STDOUT_FILENO) != target(STDERR_FILENO)) return 5;
              return 0;
            }),
            0);
}

TEST(ProtocolChannel, AChannelThatCannotMoveFailsAndStaysWhereItWas) {
  // No descriptor above 2 can be had: the move must fail rather than leave the client's channel on
  // descriptors that every child process inherits.
  EXPECT_EQ(inChild([](const std::string& clientInput, const std::string& clientOutput) {
              rlimit limit{};
              ::getrlimit(RLIMIT_NOFILE, &limit);
              limit.rlim_cur = 3;
              if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 100;
              try {
                moveProtocolChannel();
                return 1;
              } catch (const std::system_error&) {
              }
              if (target(STDIN_FILENO) != clientInput || target(STDOUT_FILENO) != clientOutput) return 2;
              return 0;
            }),
            0);
}

}  // namespace
