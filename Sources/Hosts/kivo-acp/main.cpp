// kivo-acp: the headless agent server. A code editor starts it as a child process and speaks the
// Agent Client Protocol with it over standard input and output; standard output carries nothing
// but protocol lines.
#include <malloc.h>
#include <sqlite3.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "FactoryKivoACP/KernelFactory.hpp"
#include "FactoryKivoACP/TerminationSignals.hpp"
#include "KernelCore/KernelCoreError.hpp"
#include "Platform/Async/MainActor.hpp"
#include "Platform/Async/RunLoop.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Foundation/WriteAll.hpp"

namespace {

// One write of the whole line, so that it never interleaves with a log line.
void writeFailureLine(const std::string& description) {
  (void)kivo::platform::foundation::writeAll(STDERR_FILENO, "ACP_BOOTSTRAP_FAILED " + description + "\n");
}

kivo::platform::async::Task<void> serve() {
  std::exception_ptr failure;
  try {
    co_await kivo::factory_kivo_acp::runACPServer();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    writeFailureLine(kivo::kernel_core::errorDescription(failure));
    // Worker threads may be running: end without running static destructors under them.
    std::fflush(nullptr);
    std::_Exit(1);
  }
}

}  // namespace

int main() {
  // Most of the server's threads idle most of the time (standard input and output, signals, timers,
  // the worker pool between jobs); an allocator arena of its own for each of them keeps memory
  // resident that nobody uses. One arena beside the main thread's serves them all; a
  // MALLOC_ARENA_MAX in the environment still decides.
  if (std::getenv("MALLOC_ARENA_MAX") == nullptr) ::mallopt(M_ARENA_MAX, 2);
  // SQLite gives every connection's page cache room for 20 pages (87 KiB) at its first
  // transaction, written through at once; the server opens eight stores, most of which hold a few
  // pages. Without that first block each cache takes its pages one at a time as it needs them.
  // Before any connection exists, since SQLite takes its configuration only then.
  (void)::sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
  // Before any other thread exists, so that every thread keeps the termination signals blocked.
  kivo::factory_kivo_acp::TerminationSignals::install();
  // A closed standard output must surface as a failed write, not kill the process.
  std::signal(SIGPIPE, SIG_IGN);
  ::setenv("KIVO_ACP_HEADLESS", "1", 1);

  auto loop = kivo::platform::async::RunLoop::make();
  kivo::platform::async::MainActor::install(loop);
  kivo::platform::async::spawn(serve());
  loop->run();
  return 0;
}
