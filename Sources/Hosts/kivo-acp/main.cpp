// kivo-acp: the headless agent server. A code editor starts it as a child process and speaks the
// Agent Client Protocol with it over standard input and output; standard output carries nothing
// but protocol lines.
#include <malloc.h>
#include <sqlite3.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
  // A prompt's history read, its request and their copies take and free blocks of up to a few MB.
  // The heaps keep 8 MiB free at their top before giving any back and grow 2 MiB beyond each need,
  // and blocks up to 4 MiB come from a heap instead of a mapping of their own (setting any of these
  // fixes glibc's otherwise moving mapping threshold). Each setting from the environment still
  // decides.
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  const auto tunableLeftToUs = [tunables](const char* tunable) {
    return tunables == nullptr || std::strstr(tunables, tunable) == nullptr;
  };
  const auto leftToUs = [&tunableLeftToUs](const char* variable, const char* tunable) {
    return std::getenv(variable) == nullptr && tunableLeftToUs(tunable);
  };
  if (leftToUs("MALLOC_TOP_PAD_", "glibc.malloc.top_pad")) ::mallopt(M_TOP_PAD, 2 << 20);
  if (leftToUs("MALLOC_MMAP_THRESHOLD_", "glibc.malloc.mmap_threshold")) ::mallopt(M_MMAP_THRESHOLD, 4 << 20);
  if (leftToUs("MALLOC_TRIM_THRESHOLD_", "glibc.malloc.trim_threshold")) ::mallopt(M_TRIM_THRESHOLD, 8 << 20);
  // Freed blocks of up to 128 bytes wait in fast lists, not merged with their free neighbours until
  // a larger request sweeps them up; on a busy server the free memory between live blocks grew that
  // way for an hour and more. With the lists off such blocks merge as they are freed; each thread's
  // own cache still serves the small blocks a turn takes and frees again at once.
  if (tunableLeftToUs("glibc.malloc.mxfast")) ::mallopt(M_MXFAST, 0);
  // SQLite gives every connection's page cache room for 20 pages (87 KiB) at its first
  // transaction, written through at once; the server opens eight stores, most of which hold a few
  // pages. Without that first block each cache takes its pages one at a time as it needs them.
  // Before any connection exists, since SQLite takes its configuration only then.
  (void)::sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
  // Each store's page cache grows with its file up to 2 000 KiB, so the small stores' caches (the
  // conversations' above all) grow for as long as the server runs. Once SQLite holds 6.75 MiB in
  // all, about what a server busy for half an hour holds, a cache reuses its own least recently used
  // pages instead of taking more; no allocation is refused.
  (void)::sqlite3_soft_heap_limit64(std::int64_t{27} << 18);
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
