/*
 * Duplicates standard input and output to descriptors 3 or higher, then points 0 at /dev/null and
 * 1 at standard error. The first failing step sets `error`, which skips the later ones and leads
 * to one cleanup path. On success both duplicates belong to the caller.
 */
#include "FactoryKivoACP/ProtocolChannel.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace kivo::factory_kivo_acp {

ProtocolChannel moveProtocolChannel() {
  const int input = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
  int error = input < 0 ? errno : 0;
  const int output = error ? -1 : ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (!error && output < 0) error = errno;
  const int empty = error ? -1 : ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (!error && empty < 0) error = errno;
  // dup2 does not carry close-on-exec over, so child processes still inherit descriptors 0 and 1.
  if (!error && (::dup2(empty, STDIN_FILENO) < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0)) error = errno;
  if (empty >= 0) ::close(empty);
  if (error) {
    // Standard input may already read /dev/null; it gets the client's channel back.
    if (input >= 0) ::dup2(input, STDIN_FILENO);
    for (const int fd : {input, output}) {
      if (fd >= 0) ::close(fd);
    }
    throw std::system_error(error, std::generic_category(),
                            "the protocol channel cannot be moved off standard input and output");
  }
  return ProtocolChannel{input, output};
}

}  // namespace kivo::factory_kivo_acp
