#pragma once

#include <memory>

#include "Platform/Async/Executor.hpp"

namespace kivo::ui_qt {

// The main actor on Qt's event loop: jobs posted from any thread run in the GUI thread, one at a
// time and in the order they were posted, as Qt delivers its queued events; timers are Qt's. Made
// on the GUI thread once the application object exists.
class QtMainActor final : public platform::async::Executor {
 public:
  static std::shared_ptr<QtMainActor> make();
  ~QtMainActor() override;

  void post(Job job) override;
  std::shared_ptr<platform::async::TimerToken> postAfter(platform::async::Duration delay, Job job) override;
  bool isCurrent() const override;

  struct Receiver;

 private:
  QtMainActor();
  std::unique_ptr<Receiver> receiver_;
};

// Installs a QtMainActor as the main actor while it lives, restoring the previous one after.
class ScopedQtMainActor {
 public:
  ScopedQtMainActor();
  ~ScopedQtMainActor();
  ScopedQtMainActor(const ScopedQtMainActor&) = delete;
  ScopedQtMainActor& operator=(const ScopedQtMainActor&) = delete;

 private:
  platform::async::ExecutorPtr previous_;
};

}  // namespace kivo::ui_qt
