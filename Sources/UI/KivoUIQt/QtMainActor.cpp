#include "KivoUIQt/QtMainActor.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>

#include "Platform/Async/MainActor.hpp"

namespace kivo::ui_qt {
namespace {

const QEvent::Type jobEventType = QEvent::Type(QEvent::registerEventType());

struct JobEvent final : QEvent {
  explicit JobEvent(platform::async::Executor::Job job) : QEvent(jobEventType), job(std::move(job)) {}
  platform::async::Executor::Job job;
};

struct QtTimer final : platform::async::TimerToken {
  std::atomic<bool> cancelled{false};
  void cancel() override { cancelled = true; }
};

}  // namespace

// Lives in the GUI thread; Qt delivers the events posted to one receiver in the order they were
// posted. Deleting it drops the jobs still queued.
struct QtMainActor::Receiver final : QObject {
  bool event(QEvent* event) override {
    if (event->type() != jobEventType) return QObject::event(event);
    auto job = std::move(static_cast<JobEvent*>(event)->job);
    if (job) job();
    return true;
  }
};

std::shared_ptr<QtMainActor> QtMainActor::make() { return std::shared_ptr<QtMainActor>(new QtMainActor); }

QtMainActor::QtMainActor() : receiver_(std::make_unique<Receiver>()) {
  if (QCoreApplication* app = QCoreApplication::instance()) receiver_->moveToThread(app->thread());
}

QtMainActor::~QtMainActor() = default;

void QtMainActor::post(Job job) { QCoreApplication::postEvent(receiver_.get(), new JobEvent(std::move(job))); }

std::shared_ptr<platform::async::TimerToken> QtMainActor::postAfter(platform::async::Duration delay, Job job) {
  auto token = std::make_shared<QtTimer>();
  const auto due = std::chrono::steady_clock::now() + delay;
  // The timer starts in the GUI thread, with what is left of the delay by then.
  post([this, token, due, job = std::move(job)]() mutable {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
    QTimer::singleShot(std::max<std::chrono::milliseconds::rep>(0, left.count()), receiver_.get(),
                       [this, token, job = std::move(job)]() mutable {
                         if (token->cancelled) return;
                         post(std::move(job));  // in order with the jobs posted meanwhile
                       });
  });
  return token;
}

bool QtMainActor::isCurrent() const { return QThread::currentThread() == receiver_->thread(); }

ScopedQtMainActor::ScopedQtMainActor() : previous_(platform::async::MainActor::install(QtMainActor::make())) {}

ScopedQtMainActor::~ScopedQtMainActor() { platform::async::MainActor::install(std::move(previous_)); }

}  // namespace kivo::ui_qt
