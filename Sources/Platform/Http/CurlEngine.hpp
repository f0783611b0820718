#pragma once

#include <memory>

namespace kivo::platform::http::detail {

class Transfer;

// The process's one transfer thread: a single multi handle that carries every HTTP exchange of
// every session. Calls may come from any thread; they queue a command and wake the thread.
class CurlEngine {
 public:
  static CurlEngine& shared();
  ~CurlEngine();
  CurlEngine(const CurlEngine&) = delete;
  CurlEngine& operator=(const CurlEngine&) = delete;

  void start(std::shared_ptr<Transfer> transfer);
  // Removes the transfer's handle (closing its connection) if it is still running.
  void abort(std::shared_ptr<Transfer> transfer);
  // Continues a transfer that paused because its reader fell behind.
  void resume(std::shared_ptr<Transfer> transfer);

 private:
  CurlEngine();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kivo::platform::http::detail
