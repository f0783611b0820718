/*
 * Turns blocked signals into ordinary calls on one detached thread. That thread and setHandler
 * share a mutex-guarded state: a first signal goes to the handler, or waits in `unhandled` until
 * setHandler collects it. Once one signal has been received, the next ends the process.
 */
#include "FactoryKivoACP/TerminationSignals.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace kivo::factory_kivo_acp {

namespace {

struct State {
  std::mutex mutex;
  std::function<void(int)> handler;
  std::optional<int> unhandled;  // the first signal, while no handler was set
  bool received = false;
};

State& state() {
  static State* instance = new State;  // never destroyed: the signal thread outlives main
  return *instance;
}

sigset_t terminationSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

[[noreturn]] void endAtOnce(int signalNumber) {
  std::fflush(nullptr);
  ::signal(signalNumber, SIG_DFL);
  // The signal is blocked in this thread, so without unblocking it raise would only leave it
  // pending.
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signalNumber);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signalNumber);
  ::_exit(128 + signalNumber);
}

void waitForSignals() {
  pthread_setname_np(pthread_self(), "kivo-signals");
  const sigset_t set = terminationSet();
  for (;;) {
    int signalNumber = 0;
    if (::sigwait(&set, &signalNumber) != 0) continue;
    std::function<void(int)> handler;
    {
      std::lock_guard lock(state().mutex);
      // The three signals count together: SIGINT and then SIGTERM ends the process by SIGTERM.
      if (std::exchange(state().received, true)) endAtOnce(signalNumber);
      handler = state().handler;
      if (!handler) state().unhandled = signalNumber;
    }
    // Called outside the lock, so the handler may use setHandler. The next signal is not taken
    // until it returns.
    if (handler) handler(signalNumber);
  }
}

}  // namespace

void TerminationSignals::install() {
  const sigset_t set = terminationSet();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread(waitForSignals).detach();
}

void TerminationSignals::setHandler(std::function<void(int)> onFirst) {
  std::optional<int> unhandled;
  {
    std::lock_guard lock(state().mutex);
    state().handler = onFirst;
    unhandled = std::exchange(state().unhandled, std::nullopt);
  }
  // A waiting signal is delivered on the caller's thread, after the lock is released.
  if (unhandled && onFirst) onFirst(*unhandled);
}

}  // namespace kivo::factory_kivo_acp
