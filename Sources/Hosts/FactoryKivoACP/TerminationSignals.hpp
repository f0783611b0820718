#pragma once

#include <functional>

namespace kivo::factory_kivo_acp {

// SIGTERM, SIGINT and SIGHUP end the server the way the end of its input does. No work is done in
// a signal handler: install() blocks the three signals in the calling thread, which every thread
// created afterwards inherits (child processes get an empty mask from the process layer), and
// starts one thread that waits for them. The first signal goes to the handler; a second one ends
// the process at once, killed by that signal.
class TerminationSignals {
 public:
  TerminationSignals() = delete;

  // Call first in main, before any other thread exists. Once only.
  static void install();

  // `onFirst` runs on the signal thread with the first signal's number. A signal that arrived
  // before a handler was set is handed to it at once.
  static void setHandler(std::function<void(int signalNumber)> onFirst);
};

}  // namespace kivo::factory_kivo_acp
