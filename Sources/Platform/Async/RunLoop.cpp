#include "Platform/Async/RunLoop.hpp"

#include <atomic>
#include <boost/asio/basic_waitable_timer.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <optional>

namespace kivo::platform::async {

namespace {

using ContinuousTimer = boost::asio::basic_waitable_timer<ContinuousClock>;

class RunLoopTimer final : public TimerToken {
 public:
  explicit RunLoopTimer(boost::asio::io_context& io) : timer_(io) {}
  void cancel() override {
    cancelled_.store(true);
    // The timer object is only touched on the loop's thread.
    boost::asio::post(timer_.get_executor(), [self = self_.lock()] {
      if (self) self->timer_.cancel();
    });
  }
  ContinuousTimer timer_;
  std::atomic<bool> cancelled_{false};
  std::weak_ptr<RunLoopTimer> self_;
};

}  // namespace

struct RunLoop::Impl {
  boost::asio::io_context io{1};
  std::atomic<long> queuedJobs{0};
  std::atomic<long> externalWork{0};
  std::atomic<std::uint64_t> completedJobs{0};
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guard;
};

std::shared_ptr<RunLoop> RunLoop::make() { return std::make_shared<RunLoop>(); }

RunLoop::RunLoop() : impl_(std::make_unique<Impl>()), owner_(std::this_thread::get_id()) {}
RunLoop::~RunLoop() = default;

void RunLoop::post(Job job) {
  impl_->queuedJobs.fetch_add(1);
  boost::asio::post(impl_->io, [impl = impl_.get(), job = std::move(job)]() mutable {
    impl->queuedJobs.fetch_sub(1);
    job();
    impl->completedJobs.fetch_add(1);
  });
}

void RunLoop::beginExternalWork() { impl_->externalWork.fetch_add(1); }
void RunLoop::endExternalWork() { impl_->externalWork.fetch_sub(1); }

bool RunLoop::hasOutstandingWork() const { return outstandingWork() > 0; }

long RunLoop::outstandingWork() const { return impl_->queuedJobs.load() + impl_->externalWork.load(); }

std::uint64_t RunLoop::completedJobs() const { return impl_->completedJobs.load(); }

std::shared_ptr<TimerToken> RunLoop::postAfter(Duration delay, Job job) {
  auto timer = std::make_shared<RunLoopTimer>(impl_->io);
  timer->self_ = timer;
  auto deadline = deadlineAfter(ContinuousClock::now(), delay);
  boost::asio::post(impl_->io, [timer, deadline, job = std::move(job)]() mutable {
    if (timer->cancelled_.load()) return;
    timer->timer_.expires_at(deadline);
    timer->timer_.async_wait([timer, job = std::move(job)](const boost::system::error_code& error) {
      if (!error && !timer->cancelled_.load()) job();
    });
  });
  return timer;
}

bool RunLoop::isCurrent() const { return std::this_thread::get_id() == owner_; }

void RunLoop::run() {
  impl_->guard.emplace(impl_->io.get_executor());
  impl_->io.restart();
  impl_->io.run();
  impl_->guard.reset();
}

void RunLoop::stop() { impl_->io.stop(); }

void RunLoop::runUntilIdle() {
  impl_->io.restart();
  impl_->io.poll();
}

boost::asio::io_context& RunLoop::ioContext() { return impl_->io; }

}  // namespace kivo::platform::async
