#include "Platform/Log/CurrentThread.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

namespace kivo::platform::log {
namespace {

thread_local QualityOfService threadQualityOfService = QualityOfService::unspecified;

// Zero until a thread is marked: the initial thread (whose id is the process id) is then main.
std::atomic<std::int64_t> markedMainThread{0};

}  // namespace

std::string_view toString(QualityOfService qualityOfService) {
  switch (qualityOfService) {
    case QualityOfService::userInteractive:
      return "userInteractive";
    case QualityOfService::userInitiated:
      return "userInitiated";
    case QualityOfService::default_:
      return "default";
    case QualityOfService::utility:
      return "utility";
    case QualityOfService::background:
      return "background";
    case QualityOfService::unspecified:
      return "unspecified";
  }
  return "unspecified";
}

void setCurrentThreadQualityOfService(QualityOfService qualityOfService) { threadQualityOfService = qualityOfService; }

QualityOfService currentThreadQualityOfService() { return threadQualityOfService; }

std::int64_t currentThreadID() {
  thread_local const std::int64_t id = static_cast<std::int64_t>(::syscall(SYS_gettid));
  return id;
}

bool isMainThread() {
  std::int64_t marked = markedMainThread.load(std::memory_order_acquire);
  return currentThreadID() == (marked != 0 ? marked : static_cast<std::int64_t>(::getpid()));
}

void markCurrentThreadAsMain() { markedMainThread.store(currentThreadID(), std::memory_order_release); }

}  // namespace kivo::platform::log
